#!/usr/bin/env python3
"""Times Brindlex build and extract against the I/O floor on generated packets and prints the
figures (see bench/run.sh, which builds the programs and calls this).

Every case of CASES is a MESSAGES.TXT made by generate.py. On the same data, in the same run:
- build (Brindlex D) against `io_floor build`: MESSAGES.TXT read once, and every file the build
  writes (MESSAGES.DAT and each .NDX) created at its real size;
- extract (Brindlex X, on the MESSAGES.DAT that the build made) against `io_floor extract`: the
  copy of MESSAGES.DAT into an output file plus, per message, a create/write/close/open/read/
  close/delete of a scratch file of the message's mean text size in the same folder.
Each time is the median of --runs runs, floor and Brindlex taking turns, once with the previous
run's outputs left in the folder ("reused") and once from a folder that holds only the input
("clean"). Peak RSS comes from /usr/bin/time -f %M, system calls from strace -c -f, instruction
counts from callgrind's "Collected" line.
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

# name, generate.py arguments, whether callgrind counts its instructions, what it shows.
CASES = (
    ("quarter", ["--records", str(LIMIT // 4), "--conferences", "81"], True, "growth with the input"),
    ("half", ["--records", str(LIMIT // 2), "--conferences", "81"], False, "growth with the input"),
    ("full", ["--conferences", "81"], True, "the full packet, 81 conferences"),
    ("conf500", ["--conferences", "500"], True, "the full packet over up to 500 conferences"),
    ("tiny81", ["--shape", "tiny", "--conferences", "81"], False, "3 one-line messages per conference"),
    ("tiny500", ["--shape", "tiny", "--conferences", "500"], True, "3 one-line messages per conference"),
    ("tiny5000", ["--shape", "tiny", "--conferences", "5000"], False, "3 one-line messages per conference"),
    ("long", ["--shape", "long", "--conferences", "5", "--line-length", "30000"], True,
     "messages of one 30,000-character line"),
)
TARGETS = {  # the largest ratio to the floor that each case aims at, per mode
    "build": {"full": 1.5, "long": 1.5, "tiny5000": 1.3},
    "extract": {"full": 1.15, "long": 1.5},
}
RSS_LIMIT_KIB = 8 * 1024


def run(cmd, cwd, stdout=subprocess.DEVNULL):
    return subprocess.run(cmd, cwd=cwd, stdout=stdout, stderr=subprocess.PIPE).returncode


def must(status, what):
    if status != 0:
        sys.exit(f"bench: {what} ended with status {status}")


def timed(fn):
    start = time.perf_counter()
    fn()
    return time.perf_counter() - start


def output_sizes(folder):
    """Sizes of what a build wrote: MESSAGES.DAT first, then every .NDX."""
    names = sorted(n for n in os.listdir(folder) if n.endswith(".NDX"))
    return [os.path.getsize(os.path.join(folder, n)) for n in ["MESSAGES.DAT"] + names]


def prepare(work, brindlex, cases):
    """Writes each case's MESSAGES.TXT into B<case>/, and the packet built from it, as a reply
    MESSAGES.DAT, into X<case>/."""
    data = {}
    for name, gen_args, _, _ in cases:
        bdir = os.path.join(work, "B" + name)
        xdir = os.path.join(work, "X" + name)
        for d in (bdir, xdir):
            shutil.rmtree(d, ignore_errors=True)
            os.makedirs(d)
        out = subprocess.run([sys.executable, os.path.join(HERE, "generate.py"), *gen_args,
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
        info["output_sizes"] = output_sizes(bdir)
        data[name] = info
    return data


def clean_outputs(folder, keep):
    """Removes, untimed, what earlier runs wrote into the folder."""
    for entry in os.listdir(folder):
        if entry != keep:
            os.remove(os.path.join(folder, entry))


def time_turns(runs, cmds, folder, keep, clean):
    """Median times of each (command, folder) of `cmds` (the floor first), taking turns. With
    `clean`, every run starts from a folder that holds only its input; otherwise the outputs of
    the previous run are still there, so Brindlex deletes or truncates them and the floor its own."""
    def one(cmd, cwd):
        if clean:
            clean_outputs(folder, keep)
        return timed(lambda: must(run(cmd, cwd), " ".join(cmd[:2])))
    for cmd in cmds:
        one(*cmd)  # warm the page cache and the binaries
    times = [[] for _ in cmds]
    for _ in range(runs):
        for t, cmd in zip(times, cmds):
            t.append(one(*cmd))
    return [statistics.median(t) for t in times]


def commands(mode, work, brindlex, io_floor, info, name):
    """(command, folder to run it in) for the floor and for Brindlex, the folder worked in, and
    the input that a clean folder keeps."""
    if mode == "build":
        floor = ([io_floor, "build", "MESSAGES.TXT", *map(str, info["output_sizes"])], info["bdir"])
        return floor, ([brindlex, "D", "B" + name], work), info["bdir"], "MESSAGES.TXT"
    floor = ([io_floor, "extract", "MESSAGES.DAT", "FLOOR.OUT", "FLOOR.TMP", str(info["messages"]),
              str(info["scratch_bytes_per_message"])], info["xdir"])
    return floor, ([brindlex, "X", "X" + name], work), info["xdir"], "MESSAGES.DAT"


def with_program(cmd, program):
    """The same run of Brindlex through another executable."""
    return ([program, *cmd[0][1:]], cmd[1])


def peak_rss_kib(cmd, cwd):
    result = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, cwd=cwd, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    must(result.returncode, " ".join(cmd))
    return int(result.stderr.strip().splitlines()[-1])


def system_calls(cmd, cwd, out_file):
    """The total of strace -c, and the count of each call, for one run (the outputs of the previous
    run still in the folder)."""
    result = subprocess.run(["strace", "-c", "-f", "-o", out_file] + cmd, cwd=cwd, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    must(result.returncode, "strace " + " ".join(cmd))
    calls = {}
    total = None
    with open(out_file) as fh:
        for line in fh:
            fields = line.split()
            # "% time seconds usecs/call calls [errors] syscall", and the total line.
            if len(fields) >= 5 and fields[-1] == "total":
                total = int(fields[3])
            elif len(fields) >= 5 and fields[3].isdigit() and not fields[-1].startswith("-"):
                calls[fields[-1]] = int(fields[3])
    return total, calls


def instructions(cmd, cwd, out_file):
    result = subprocess.run(["valgrind", "--tool=callgrind", "--dump-instr=no",
                             f"--callgrind-out-file={out_file}"] + cmd,
                            cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    must(result.returncode, "valgrind " + " ".join(cmd))
    match = re.search(r"Collected\s*:\s*(\d+)", result.stderr)
    return int(match.group(1)) if match else None


def measure(args, work, brindlex, io_floor, data, cases):
    results = {}
    for mode in ("build", "extract"):
        per = {}
        for name, _, counted, _ in cases:
            info = data[name]
            floor_cmd, prog_cmd, folder, keep = commands(mode, work, brindlex, io_floor, info, name)
            cmds = [floor_cmd, prog_cmd]
            if args.compare:
                cmds.append(with_program(prog_cmd, os.path.abspath(args.compare)))
            reused = time_turns(args.runs, cmds, folder, keep, clean=False)
            clean = time_turns(args.runs, cmds, folder, keep, clean=True)
            r = {"floor_s": reused[0], "brindlex_s": reused[1], "ratio": reused[1] / reused[0],
                 "clean_floor_s": clean[0], "clean_brindlex_s": clean[1], "clean_ratio": clean[1] / clean[0]}
            if args.compare:
                r.update({"compared_s": reused[2], "compared_ratio": reused[2] / reused[0],
                          "clean_compared_s": clean[2], "clean_compared_ratio": clean[2] / clean[0]})
                if not args.no_strace:
                    r["compared_syscalls"], _ = system_calls(
                        *with_program(prog_cmd, os.path.abspath(args.compare)),
                        os.path.join(work, f"strace.compared.{mode}.{name}.txt"))
                if not args.no_callgrind and counted:
                    r["compared_instructions"] = instructions(
                        *with_program(prog_cmd, os.path.abspath(args.compare)),
                        os.path.join(work, f"callgrind.compared.{mode}.{name}.out"))
            run(*prog_cmd)  # the previous run's outputs in place, as in the "reused" timings
            r["peak_rss_kib"] = peak_rss_kib(*prog_cmd)
            if not args.no_strace:
                r["syscalls"], r["syscalls_by_name"] = system_calls(
                    *prog_cmd, os.path.join(work, f"strace.{mode}.{name}.txt"))
            if not args.no_callgrind and counted:
                r["instructions"] = instructions(*prog_cmd, os.path.join(work, f"callgrind.{mode}.{name}.out"))
            per[name] = r
        results[mode] = per
    return results


def report(results, data, cases, runs):
    full = data.get("full")
    if full:
        print(f"data: full packet {full['records']} records ({full['messages']} messages in "
              f"{full['conferences']} conferences, {full['lines']} lines), MESSAGES.TXT {full['bytes']} bytes; "
              f"median of {runs} runs")
    print("\ncases:")
    for name, _, _, what in cases:
        d = data[name]
        print(f"  {name:9} {what}: {d['messages']} messages, {d['conferences']} conferences, "
              f"{d['records']} records, MESSAGES.TXT {d['bytes']} bytes")
    print()
    print("times in ms; 'reused': the previous run's outputs are still in the folder (Brindlex deletes or")
    print("truncates them, the floor truncates its own); 'clean': each run starts from a folder holding only its input;")
    print("'per conf': Brindlex's time less the floor's, divided by the case's conferences, in microseconds")
    print("(reused): what Brindlex spends per conference beyond the floor; negative where Brindlex is the faster")
    print(f"{'mode':8} {'case':9} {'floor':>8} {'Brindlex':>9} {'ratio':>6} | {'clean floor':>11} {'Brindlex':>9} "
          f"{'ratio':>6} | {'per conf':>8} {'RSS KiB':>7} {'syscalls':>8} {'instructions':>13}")
    for mode in ("build", "extract"):
        for name, _, _, _ in cases:
            r = results[mode][name]
            per_conf = (r["brindlex_s"] - r["floor_s"]) / data[name]["conferences"] * 1e6
            ins = r.get("instructions")
            calls = r.get("syscalls")
            print(f"{mode:8} {name:9} {r['floor_s'] * 1e3:8.2f} {r['brindlex_s'] * 1e3:9.2f} {r['ratio']:6.2f} | "
                  f"{r['clean_floor_s'] * 1e3:11.2f} {r['clean_brindlex_s'] * 1e3:9.2f} {r['clean_ratio']:6.2f} | "
                  f"{per_conf:8.2f} {r['peak_rss_kib']:7d} {calls if calls is not None else '-':>8} "
                  f"{ins if ins is not None else '-':>13}")
    if any("compared_s" in r for per in results.values() for r in per.values()):
        print()
        print("the compared executable, timed in the same turns (ratios to the same floor):")
        print(f"{'mode':8} {'case':9} {'compared':>9} {'ratio':>6} {'clean':>9} {'ratio':>6} | "
              f"{'ratio now':>9} {'clean now':>9} | {'syscalls':>8} {'now':>6} | {'instructions':>13} {'now':>13}")
        for mode in ("build", "extract"):
            for name, _, _, _ in cases:
                r = results[mode][name]
                print(f"{mode:8} {name:9} {r['compared_s'] * 1e3:9.2f} {r['compared_ratio']:6.2f} "
                      f"{r['clean_compared_s'] * 1e3:9.2f} {r['clean_compared_ratio']:6.2f} | "
                      f"{r['ratio']:9.2f} {r['clean_ratio']:9.2f} | {r.get('compared_syscalls', '-'):>8} "
                      f"{r.get('syscalls', '-'):>6} | {r.get('compared_instructions') or '-':>13} "
                      f"{r.get('instructions') or '-':>13}")
    print()
    verdicts = []
    for mode in ("build", "extract"):
        per = results[mode]
        for name, target in TARGETS[mode].items():
            if name in per:
                r = per[name]
                met = r["ratio"] <= target and r["clean_ratio"] <= target
                verdicts.append(f"{mode} {name}: ratio {r['ratio']:.2f} reused, {r['clean_ratio']:.2f} clean, "
                                f"target {target}: {'met' if met else 'MISSED'}")
        rss = max(r["peak_rss_kib"] for r in per.values())
        verdicts.append(f"{mode}: peak RSS {rss} KiB, limit {RSS_LIMIT_KIB}: {'met' if rss < RSS_LIMIT_KIB else 'MISSED'}")
        if all(n in per for n in ("quarter", "half", "full")):
            rec = {n: data[n]["records"] for n in ("quarter", "half", "full")}
            per_rec_q = per["full"]["brindlex_s"] / per["quarter"]["brindlex_s"] / (rec["full"] / rec["quarter"])
            per_rec_h = per["full"]["brindlex_s"] / per["half"]["brindlex_s"] / (rec["full"] / rec["half"])
            # The time per record of the full packet over that of the smaller one: 1.00 when every
            # record costs the same at each size, below 1 when a fixed cost of the run is spread over
            # more records, above 1 when a record costs more the more records there are.
            linear = per_rec_q <= 1.15 and per_rec_h <= 1.15
            verdicts.append(f"{mode}: time per record, full over quarter {per_rec_q:.2f}, full over half "
                            f"{per_rec_h:.2f} (1.00: the same per record; below: the run's fixed cost spread "
                            f"wider; target at most 1.15): "
                            f"{'no worse than linear' if linear else 'WORSE THAN LINEAR'}")
        tiny = [n for n in ("tiny81", "tiny500", "tiny5000") if n in per]
        if len(tiny) >= 2:
            # With the input growing as the conferences do, the ratio to the floor stays put when
            # the cost per conference is constant.
            first, last = per[tiny[0]], per[tiny[-1]]
            growth = last["ratio"] / first["ratio"]
            verdicts.append(f"{mode}: ratio to the floor, {tiny[-1]} over {tiny[0]} x{growth:.2f} (1.00: the same "
                            f"cost per conference as the floor's at each size; target at most 1.3): "
                            f"{'constant per conference' if growth <= 1.3 else 'GROWS WITH THE CONFERENCES'}")
    for v in verdicts:
        print(v)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--brindlex", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--cases", help="comma-separated names of the cases to run (default: all)")
    parser.add_argument("--compare", help="another Brindlex executable, timed in the same turns and reported beside")
    parser.add_argument("--no-callgrind", action="store_true")
    parser.add_argument("--no-strace", action="store_true")
    args = parser.parse_args()
    brindlex = os.path.abspath(args.brindlex)
    io_floor = os.path.abspath(args.floor)
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    cases = CASES
    if args.cases:
        wanted = args.cases.split(",")
        unknown = set(wanted) - {c[0] for c in CASES}
        if unknown:
            sys.exit(f"bench: no case {', '.join(sorted(unknown))}")
        cases = tuple(c for c in CASES if c[0] in wanted)

    data = prepare(work, brindlex, cases)
    results = measure(args, work, brindlex, io_floor, data, cases)
    report(results, data, cases, args.runs)
    with open(os.path.join(work, "results.json"), "w") as fh:
        json.dump({"data": {k: {f: v for f, v in d.items() if f not in ("bdir", "xdir", "output_sizes")}
                            for k, d in data.items()}, **results}, fh, indent=2)
    print(f"\nfigures also in {os.path.join(work, 'results.json')}")


if __name__ == "__main__":
    main()
