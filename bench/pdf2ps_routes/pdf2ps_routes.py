# pdf2ps_routes.py BIN PREFS_TOOL WORK RUNS: the timing and the checks of ./run.
import hashlib
import os
import shutil
import statistics
import subprocess
import sys

# No bytecode cache is left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from bench_support import BatchHome  # noqa: E402

bin_dir, prefs_tool, work, runs = sys.argv[1:5]
runs = int(runs)
batch = BatchHome(work, prefs_tool, "bench/pdf2ps_routes")
set_pref, timed = batch.set_pref, batch.timed
folioscope = os.path.join(bin_dir, "folioscope")
ROUTES = (("ps2write", "0"), ("pdftops", "1"))


def bare(route, pdf, ps):
    if route == "ps2write":
        return ["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ps2write",
                "-sOutputFile=" + ps, pdf]
    return ["pdftops", pdf, ps]


def rendered(ps):
    """The pages of ps and a checksum of the first, rendered at 72 dpi."""
    pages = subprocess.run(["gs", "-q", "-dNOSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=bbox", ps],
                           capture_output=True, text=True).stderr.count("%%BoundingBox:")
    image = subprocess.run(["gs", "-q", "-dNOSAFER", "-dBATCH", "-dNOPAUSE", "-dFirstPage=1",
                            "-dLastPage=1", "-r72", "-sDEVICE=ppmraw", "-sOutputFile=-", ps],
                           capture_output=True).stdout
    return pages, hashlib.md5(image).hexdigest()


pages = sorted(os.listdir(os.path.join(work, "pages")))
print("%d one-page PDFs; %d cores, load average %.1f at the start"
      % (len(pages), os.cpu_count(), os.getloadavg()[0]))
results = {}
for name in pages:
    pdf = os.path.join(work, name)
    shutil.copy(os.path.join(work, "pages", name), pdf)
    ps = pdf[:-4] + ".ps"
    peer_ps = os.path.join(work, "bare.ps")
    samples = {(route, who): [] for route, _ in ROUTES for who in ("bare", "folioscope")}
    sizes = {}
    for route, pref in ROUTES:
        set_pref("PDFTOPS_STR", pref)
        timed([folioscope, "--batch", "pdfp", pdf])
        timed(bare(route, pdf, peer_ps))
        mine, theirs = rendered(ps), rendered(peer_ps)
        if mine[0] != 1 or mine != theirs:
            sys.exit("bench/pdf2ps_routes: %s by %s: %s pages, %s; the bare tool's: %s"
                     % (name, route, mine[0], mine[1], theirs))
        sizes[route] = os.path.getsize(ps)
    # One preference switch a round: both routes' runs side by side, in either order.
    for round_ in range(runs):
        for route, pref in (ROUTES if round_ % 2 == 0 else ROUTES[::-1]):
            set_pref("PDFTOPS_STR", pref)
            pair = [("folioscope", [folioscope, "--batch", "pdfp", pdf]),
                    ("bare", bare(route, pdf, peer_ps))]
            for who, argv in (pair if round_ % 2 == 0 else pair[::-1]):
                samples[(route, who)].append(timed(argv))
    results[name] = ({k: statistics.median(s[0] for s in v) for k, v in samples.items()},
                     sizes)

print("\nmedians of %d interleaved runs, wall ms (the ratio: folioscope --batch pdfp / bare tool)"
      % runs)
print("%-22s %9s %9s %6s  %9s %9s %6s  %9s %9s  %s" % (
    "page", "gs", "pdfp", "ratio", "pdftops", "pdfp", "ratio", "ps bytes", "pdftops", "faster"))
for name in pages:
    t, sizes = results[name]
    gs_route, pp_route = t[("ps2write", "folioscope")], t[("pdftops", "folioscope")]
    faster = "pdftops %.1fx" % (gs_route / pp_route) if pp_route < gs_route else \
        "ps2write %.1fx" % (pp_route / gs_route)
    print("%-22s %9.1f %9.1f %6.2f  %9.1f %9.1f %6.2f  %9d %9d  %s" % (
        name[:-4], t[("ps2write", "bare")] * 1e3, gs_route * 1e3,
        gs_route / t[("ps2write", "bare")], t[("pdftops", "bare")] * 1e3, pp_route * 1e3,
        pp_route / t[("pdftops", "bare")], sizes["ps2write"], sizes["pdftops"], faster))
print("load average %.1f at the end" % os.getloadavg()[0])
