"""page-check against cat of the same two files, whole processes from outside.

For each size and share of new text, make_page_pair writes a generated page
and its next version; then `cat OLD NEW` and `page-check OLD NEW` run in
turn (after one warm-up each), their output read through a pipe and thrown
away. Prints the median wall and CPU time of each, the median of the ratios
of pairs run one after the other, and the peak resident memory.

Usage: python3 bench/measure_page_check.py [BUILD-DIR] [--runs N] [--sizes MB,...]
"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time

def run(command):
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    while process.stdout.read(1 << 20):
        pass
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode not in (0,):
        raise SystemExit(f"{command[0]} failed with {process.returncode}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0

def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(root, "build", "bench"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--sizes", default="10,60")
    args = parser.parse_args()
    page_check = os.path.join(args.build, "tools", "page-check")
    make_pair = os.path.join(args.build, "bench", "make_page_pair")
    print(f"{'pair':<18}{'cat ms':>8}{'page-check ms':>15}{'ratio wall':>12}{'ratio cpu':>11}"
          f"{'peak RSS MB':>13}{'files MB':>10}")
    with tempfile.TemporaryDirectory() as folder:
        for size in (int(s) for s in args.sizes.split(",")):
            for percent in (1, 100):
                old = os.path.join(folder, f"old-{size}-{percent}.html")
                new = os.path.join(folder, f"new-{size}-{percent}.html")
                subprocess.run([make_pair, str(size * 1000000), str(percent), "1", old, new],
                               check=True)
                files = (os.path.getsize(old) + os.path.getsize(new)) / 1e6
                cat, check = ["cat", old, new], [page_check, old, new]
                run(cat), run(check)
                pairs = [(run(cat), run(check)) for _ in range(args.runs)]
                med = lambda values: statistics.median(values)
                print(f"{f'{size} MB, {percent} % new':<18}"
                      f"{med([a[0] for a, _ in pairs]) * 1e3:>8.1f}"
                      f"{med([b[0] for _, b in pairs]) * 1e3:>15.1f}"
                      f"{med([b[0] / a[0] for a, b in pairs]):>12.2f}"
                      f"{med([b[1] / max(a[1], 1e-3) for a, b in pairs]):>11.2f}"
                      f"{max(b[2] for _, b in pairs):>13.1f}{files:>10.1f}")

if __name__ == "__main__":
    main()
