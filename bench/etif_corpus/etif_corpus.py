# etif_corpus.py BIN PREFS_TOOL CORPUS WORK RUNS: the timing and the checks of ./run.
import os
import re
import shutil
import statistics
import subprocess
import sys

# No bytecode cache is left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from bench_support import BatchHome  # noqa: E402

bin_dir, prefs_tool, corpus, work, runs = sys.argv[1:6]
runs = int(runs)
batch = BatchHome(work, prefs_tool, "bench/etif_corpus")
env, set_pref, timed = batch.env, batch.set_pref, batch.timed
GS = ["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=tiff24nc", "-dTextAlphaBits=4",
      "-dGraphicsAlphaBits=4"]
RESOLUTION = 144


def first_line(path):
    return re.split(rb"[\r\n]", open(path, "rb").read(1024), maxsplit=1)[0]


def box_comment(path):
    """The first box comment with numbers outside embedded documents, as Folioscope reads it."""
    depth = 0
    for line in re.split(rb"\r\n|\r|\n", open(path, "rb").read()):
        if line.startswith(b"%%BeginDocument"):
            depth += 1
        elif line.startswith(b"%%EndDocument"):
            depth = max(depth - 1, 0)
        elif depth == 0 and re.match(rb"%%(HiRes|Exact)?BoundingBox:", line) and \
                b"(atend)" not in line:
            return [int(float(v)) for v in line.split(b":", 1)[1].split()[:4]]
    return None


def pixels(image):
    out = subprocess.run(["identify", "-format", "%w %h %x %y %# ;", image], capture_output=True,
                         text=True)
    return out.stdout


def compression(image):
    return subprocess.run(["identify", "-format", "%C ", image], capture_output=True,
                          text=True).stdout.split()


class Job:
    def __init__(self, name):
        self.name = name
        stem, ext = name.rsplit(".", 1)
        self.input = os.path.join(work, "%s_%s.%s" % (stem, ext, ext))
        shutil.copy(os.path.join(corpus, name), self.input)
        self.output = self.input.rsplit(".", 1)[0] + ".tiff"
        self.peer_output = os.path.join(work, "peer.tiff")
        self.etif = [os.path.join(bin_dir, "folioscope"), "--batch", "etif", self.input]
        head = first_line(self.input)
        self.kind = "EPS" if head.startswith(b"%!PS-Adobe-") and b" EPSF" in head else \
            "PS with a box" if box_comment(self.input) else "PS without a box"
        self.box = box_comment(self.input)
        self.measure = None
        if self.kind == "PS without a box":
            # The box Folioscope measured and says; the peer's bbox run is timed alongside.
            console = subprocess.run(self.etif, env=env, capture_output=True, text=True).stderr
            found = re.search(r"its first page has the box (-?\d+) (-?\d+) (-?\d+) (-?\d+)",
                              console)
            if not found:
                sys.exit("bench/etif_corpus: %s: no measured box in\n%s" % (name, console))
            self.box = [int(v) for v in found.groups()]
            # On the document's page, or the default paper where it sets none (a drawing sized
            # from the bbox device's own page would take seconds).
            self.measure = ["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=bbox",
                            "-sPAPERSIZE=a4", "-dLastPage=1", self.input]

    def peer(self, compress):
        cmd = GS + ["-r%d" % RESOLUTION] + (["-sCompression=lzw"] if compress else [])
        if self.kind == "EPS":
            return cmd + ["-dEPSCrop", "-sOutputFile=" + self.peer_output, self.input]
        llx, lly, urx, ury = self.box
        size = [int((v * RESOLUTION / 72.0) + 0.5) for v in (urx - llx, ury - lly)]
        first = ["-dFirstPage=1", "-dLastPage=1"] if self.measure else []
        return cmd + first + ["-g%dx%d" % tuple(size), "-dFIXEDMEDIA",
                              "-sOutputFile=" + self.peer_output, "-c",
                              "<< /Install { %d %d translate } >> setpagedevice" % (-llx, -lly),
                              "-f", self.input]

    def run_peer(self, compress):
        wall, cpu = timed(self.peer(compress))
        measure = timed(self.measure) if self.measure else (0.0, 0.0)
        return (wall, cpu), (wall + measure[0], cpu + measure[1])


def bench(jobs, compress):
    set_pref("TIFFCOMPRESS", "1" if compress else "0")
    for job in jobs:
        job.run_peer(compress)
        timed(job.etif)
        if pixels(job.output) != pixels(job.peer_output):
            sys.exit("bench/etif_corpus: %s: etif and Ghostscript made different images:\n%s\n%s"
                     % (job.name, pixels(job.output), pixels(job.peer_output)))
        want = "LZW" if compress else "None"
        if set(compression(job.output)) != {want}:
            sys.exit("bench/etif_corpus: %s: the TIFF is %s, not %s"
                     % (job.name, compression(job.output), want))
    samples = {job.name: {"bare": [], "peer": [], "etif": []} for job in jobs}
    for round_ in range(runs):
        for job in jobs:
            got = samples[job.name]
            if round_ % 2:
                got["etif"].append(timed(job.etif))
            bare, peer = job.run_peer(compress)
            got["bare"].append(bare)
            got["peer"].append(peer)
            if not round_ % 2:
                got["etif"].append(timed(job.etif))
    title = "TIFF compression %s" % ("on (LZW)" if compress else "off")
    print("\n%s: medians of %d interleaved runs, ms (wall; CPU of all processes)" % (title, runs))
    print("%-20s %-17s %7s %7s %6s  %7s %7s %6s" % ("file", "kind", "gs", "etif", "ratio",
                                                     "gs cpu", "etif", "ratio"))
    sums = {}
    for job in jobs:
        med = {k: [statistics.median(s[i] for s in v) for i in (0, 1)]
               for k, v in samples[job.name].items()}
        for group in (job.kind, "all files"):
            total = sums.setdefault(group, {k: [0.0, 0.0] for k in med})
            for k in med:
                total[k][0] += med[k][0]
                total[k][1] += med[k][1]
        print("%-20s %-17s %7.1f %7.1f %6.2f  %7.1f %7.1f %6.2f"
              % (job.name, job.kind, med["peer"][0] * 1e3, med["etif"][0] * 1e3,
                 med["etif"][0] / med["peer"][0], med["peer"][1] * 1e3, med["etif"][1] * 1e3,
                 med["etif"][1] / med["peer"][1]))
    print("sums of the medians:")
    for group in ("EPS", "PS with a box", "PS without a box", "all files"):
        if group not in sums:
            continue
        t = sums[group]
        print("  %-17s gs %6.0f ms, etif %6.0f ms, ratio %.2f; CPU ratio %.2f%s"
              % (group, t["peer"][0] * 1e3, t["etif"][0] * 1e3, t["etif"][0] / t["peer"][0],
                 t["etif"][1] / t["peer"][1], "  (target at most 1.1)" if group == "all files"
                 else ""))
        if group == "PS without a box":
            print("  %-17s gs given the box %6.0f ms, ratio %.2f"
                  % ("", t["bare"][0] * 1e3, t["etif"][0] / t["bare"][0]))


jobs = [Job(name) for name in sorted(os.listdir(corpus)) if name.endswith((".ps", ".eps"))]
print("%d files of %s; %d cores, load average %.1f at the start"
      % (len(jobs), corpus, os.cpu_count(), os.getloadavg()[0]))
bench(jobs, False)
bench(jobs, True)
print("load average %.1f at the end" % os.getloadavg()[0])
