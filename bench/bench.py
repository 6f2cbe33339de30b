#!/usr/bin/env python3
"""Times Brindlex build and extract against the I/O floor on generated packets and prints the
figures (see bench/run.sh, which builds the programs and calls this).

On the same data, in the same run:
- build (Brindlex D) against `cat MESSAGES.TXT` into an output file;
- extract (Brindlex X) against io_floor: the copy of MESSAGES.DAT into an output file plus, per
  message, a create/write/close/open/read/close/delete of a scratch file of the message's mean
  text size in the same folder.
Each time is the median of --runs runs, floor and Brindlex taking turns, once with the previous
run's outputs left in the folder and once from a folder that holds only the input. Peak RSS comes from
/usr/bin/time -f %M, instruction counts from callgrind's "Collected" line.
"""
import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
LIMIT = 32767
SIZES = (("QUARTER", LIMIT // 4), ("HALF", LIMIT // 2), ("FULL", LIMIT))


def run(cmd, cwd, stdout=subprocess.DEVNULL):
    return subprocess.run(cmd, cwd=cwd, stdout=stdout, stderr=subprocess.PIPE).returncode


def must(status, what):
    if status != 0:
        sys.exit(f"bench: {what} ended with status {status}")


def timed(fn):
    start = time.perf_counter()
    fn()
    return time.perf_counter() - start


def prepare(work, brindlex):
    """Writes MESSAGES.TXT for each size into B<size>/, and the packet built from it, as a reply
    MESSAGES.DAT, into X<size>/."""
    data = {}
    for name, records in SIZES:
        bdir = os.path.join(work, "B" + name)
        xdir = os.path.join(work, "X" + name)
        for d in (bdir, xdir):
            shutil.rmtree(d, ignore_errors=True)
            os.makedirs(d)
        out = subprocess.run([sys.executable, os.path.join(HERE, "generate.py"), "--records", str(records),
                              "--out", os.path.join(bdir, "MESSAGES.TXT")],
                             check=True, stdout=subprocess.PIPE, text=True).stdout
        info = json.loads(out)
        must(run([brindlex, "D", "B" + name], work), f"build of {name}")
        dat = os.path.join(bdir, "MESSAGES.DAT")
        if os.path.getsize(dat) != info["records"] * 128:
            sys.exit(f"bench: {name}: MESSAGES.DAT holds {os.path.getsize(dat) // 128} records, "
                     f"expected {info['records']}")
        shutil.copyfile(dat, os.path.join(xdir, "MESSAGES.DAT"))
        info["bdir"], info["xdir"] = bdir, xdir
        info["dat_bytes"] = os.path.getsize(dat)
        data[name] = info
    return data


def clean_outputs(folder, keep):
    """Removes, untimed, what earlier runs wrote into the folder."""
    for entry in os.listdir(folder):
        if entry != keep:
            os.remove(os.path.join(folder, entry))


def time_pair(runs, floor_fn, prog_fn, folder, keep, clean):
    """Median times of the floor and of Brindlex, taking turns. With `clean`, every run starts
    from a folder that holds only its input; otherwise the outputs of the previous run are still
    there, so Brindlex deletes or truncates them and the floor truncates its own."""
    def one(fn):
        if clean:
            clean_outputs(folder, keep)
        return fn()
    one(floor_fn)
    one(prog_fn)  # warm the page cache and the binaries
    floors, progs = [], []
    for _ in range(runs):
        floors.append(one(floor_fn))
        progs.append(one(prog_fn))
    return statistics.median(floors), statistics.median(progs)


def build_pair(work, brindlex, info, name):
    bdir = info["bdir"]
    floor_out = os.path.join(bdir, "FLOOR.OUT")

    def floor():
        def go():
            fd = os.open(floor_out, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o666)
            status = run(["cat", "MESSAGES.TXT"], bdir, stdout=fd)
            os.close(fd)
            must(status, "cat")
        return timed(go)

    def prog():
        return timed(lambda: must(run([brindlex, "D", "B" + name], work), "Brindlex D"))
    return floor, prog


def extract_pair(work, brindlex, io_floor, info, name):
    xdir = info["xdir"]
    floor_cmd = [io_floor, "MESSAGES.DAT", "FLOOR.OUT", "FLOOR.TMP", str(info["messages"]),
                 str(info["scratch_bytes_per_message"])]

    def floor():
        return timed(lambda: must(run(floor_cmd, xdir), "io_floor"))

    def prog():
        return timed(lambda: must(run([brindlex, "X", "X" + name], work), "Brindlex X"))
    return floor, prog


def peak_rss_kib(cmd, cwd):
    result = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, cwd=cwd, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    must(result.returncode, " ".join(cmd))
    return int(result.stderr.strip().splitlines()[-1])


def instructions(cmd, cwd, out_file):
    result = subprocess.run(["valgrind", "--tool=callgrind", "--dump-instr=no",
                             f"--callgrind-out-file={out_file}"] + cmd,
                            cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    must(result.returncode, "valgrind " + " ".join(cmd))
    match = re.search(r"Collected\s*:\s*(\d+)", result.stderr)
    return int(match.group(1)) if match else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--brindlex", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--no-callgrind", action="store_true")
    args = parser.parse_args()
    brindlex = os.path.abspath(args.brindlex)
    io_floor = os.path.abspath(args.floor)
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)

    data = prepare(work, brindlex)
    full = data["FULL"]
    print(f"data: full packet {full['records']} records ({full['messages']} messages in "
          f"{full['conferences']} conferences, {full['lines']} lines), MESSAGES.TXT {full['bytes']} bytes, "
          f"MESSAGES.DAT {full['dat_bytes']} bytes; half {data['HALF']['records']} and quarter "
          f"{data['QUARTER']['records']} records; median of {args.runs} runs")

    results = {"data": {k: {f: v for f, v in d.items() if f not in ("bdir", "xdir")} for k, d in data.items()}}
    for mode in ("build", "extract"):
        per = {}
        for name, _ in SIZES:
            info = data[name]
            if mode == "build":
                floor_fn, prog_fn = build_pair(work, brindlex, info, name)
            else:
                floor_fn, prog_fn = extract_pair(work, brindlex, io_floor, info, name)
            folder, keep = (info["bdir"], "MESSAGES.TXT") if mode == "build" else (info["xdir"], "MESSAGES.DAT")
            floor_t, prog_t = time_pair(args.runs, floor_fn, prog_fn, folder, keep, clean=False)
            floor_c, prog_c = time_pair(args.runs, floor_fn, prog_fn, folder, keep, clean=True)
            per[name] = {"floor_s": floor_t, "brindlex_s": prog_t, "ratio": prog_t / floor_t,
                         "clean_floor_s": floor_c, "clean_brindlex_s": prog_c, "clean_ratio": prog_c / floor_c}
        letter = "D" if mode == "build" else "X"
        for name, _ in SIZES:
            info = data[name]
            cwd = work
            cmd = [brindlex, letter, ("B" if mode == "build" else "X") + name]
            per[name]["peak_rss_kib"] = peak_rss_kib(cmd, cwd)
            if not args.no_callgrind and name in ("QUARTER", "FULL"):
                per[name]["instructions"] = instructions(cmd, cwd, os.path.join(work, f"callgrind.{mode}.{name}.out"))
        results[mode] = per

    target = {"build": 2.0, "extract": 1.5}
    rss_limit_kib = 8 * 1024
    print()
    print("times in ms; 'reused': the previous run's outputs are still in the folder (Brindlex deletes or")
    print("truncates them, the floor truncates its own); 'clean': each run starts from a folder holding only its input")
    print(f"{'mode':8} {'size':8} {'floor':>7} {'Brindlex':>9} {'ratio':>6} | {'clean floor':>11} {'Brindlex':>9} "
          f"{'ratio':>6} | {'peak RSS KiB':>12} {'instructions':>13}")
    for mode in ("build", "extract"):
        for name, _ in SIZES:
            r = results[mode][name]
            ins = r.get("instructions")
            print(f"{mode:8} {name.lower():8} {r['floor_s'] * 1e3:7.2f} {r['brindlex_s'] * 1e3:9.2f} {r['ratio']:6.2f} | "
                  f"{r['clean_floor_s'] * 1e3:11.2f} {r['clean_brindlex_s'] * 1e3:9.2f} {r['clean_ratio']:6.2f} | "
                  f"{r['peak_rss_kib']:12d} {ins if ins is not None else '-':>13}")
    print()
    verdicts = []
    for mode in ("build", "extract"):
        per = results[mode]
        f, h, q = per["FULL"], per["HALF"], per["QUARTER"]
        rec = {n: data[n]["records"] for n in ("FULL", "HALF", "QUARTER")}
        growth_q = f["brindlex_s"] / q["brindlex_s"]
        growth_h = f["brindlex_s"] / h["brindlex_s"]
        # The time per record of the full packet against the smaller one: 1.00 is linear.
        per_rec_q = growth_q / (rec["FULL"] / rec["QUARTER"])
        per_rec_h = growth_h / (rec["FULL"] / rec["HALF"])
        line = (f"{mode}: ratio to floor {f['ratio']:.2f} reused, {f['clean_ratio']:.2f} clean (target {target[mode]}), peak RSS "
                f"{max(per[n]['peak_rss_kib'] for n in per)} KiB (target < {rss_limit_kib}), time quarter->full "
                f"x{growth_q:.2f} for x{rec['FULL'] / rec['QUARTER']:.2f} input (per record {per_rec_q:.2f}), "
                f"half->full x{growth_h:.2f} (per record {per_rec_h:.2f})")
        if "instructions" in f and f["instructions"] and q.get("instructions"):
            line += f", instructions quarter->full x{f['instructions'] / q['instructions']:.2f}"
        print(line)
        ok_ratio = f["ratio"] <= target[mode] and f["clean_ratio"] <= target[mode]
        ok_rss = all(per[n]["peak_rss_kib"] < rss_limit_kib for n in per)
        ok_growth = per_rec_q <= 1.15 and per_rec_h <= 1.15  # linear within noise
        verdicts.append(f"{mode}: ratio {'met' if ok_ratio else 'MISSED'}, RSS {'met' if ok_rss else 'MISSED'}, "
                        f"growth {'linear' if ok_growth else 'NOT LINEAR'}")
    print()
    for v in verdicts:
        print(v)
    with open(os.path.join(work, "results.json"), "w") as fh:
        json.dump(results, fh, indent=2)
    print(f"\nfigures also in {os.path.join(work, 'results.json')}")


if __name__ == "__main__":
    main()
