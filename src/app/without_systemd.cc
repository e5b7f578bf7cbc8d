// libdbus's archive also holds the bus daemon's half, which takes the listening sockets that
// systemd hands over. A client is handed none: these answer as libsystemd does in a process
// that systemd did not start, so that the client needs neither libsystemd nor its libraries.
extern "C" int sd_listen_fds(int /*unset_environment*/) { return 0; }

extern "C" int sd_is_socket(int /*fd*/, int /*family*/, int /*type*/, int /*listening*/) {
  return 0;
}
