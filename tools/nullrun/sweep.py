#!/usr/bin/python3
"""The null-law sweep: every test class the window offers, at its grids'
extremes and count limits, each at the smallest length the engine accepts.

    python3 tools/nullrun/sweep.py BIN_DIR OUT_DIR [--jobs J] [--sequences S]
                                   [--classes A,B,...] [--keep] [--ladder TOP]

BIN_DIR holds null_sweep and null_run (build/bin). null_sweep lists the
settings (tools/nullrun/SweepMain.cpp says which and how they are checked);
each runs through null_run on S sequences (default 10^4; null_sweep gives
fewer to the few settings whose one sequence is slow) with seed 1, and again
with seed 2 when a label's KS, AD or Pearson p-value is below 1e-4. J processes run
at once (default 8), each held to one processor (taskset) under nice 10.

A label holds the null when KS, AD and the Pearson column's p-value are at
least 1e-4 (on seed 2 when seed 1 was below) and its largest atom is at most 0.1 % of its valid values (two
values at least); a label whose every value is " short" is " short". Every
other label is flagged: "low" (KS, AD or Pearson below 1e-4 on both seeds), "atom"
or "fail" (a PVALUE_FAIL under the null).

OUT_DIR receives settings.txt (null_sweep's list), runs/ID.seedN.txt (each
null_run output, its command on its first line) and summary.txt (also
printed): per setting and label the verdict, then the flagged labels, the
short ones and the settings left out. --classes limits the sweep to those
classes (their files are replaced, the others' kept; the summary covers
every setting in settings.txt whose runs are there). --keep reuses a
setting's run when its file exists with the same command. --ladder TOP
sweeps instead each class's defaults at its smallest length times 2^(k/2),
k = 1, 2, ..., up to TOP bits (the lengths between the smallest and the
usual ones), into its own OUT_DIR.
"""
import argparse
import concurrent.futures
import os
import queue
import subprocess
import sys

LOW = 1e-4
ATOM_SHARE = 0.1  # per cent


def run_null_sweep(bin_dir, sequences, classes, jobs, ladder):
    """The settings of every class, one null_sweep per class, in parallel."""
    cpus = queue.Queue()
    for c in range(jobs):
        cpus.put(c)

    def one(cls):
        cpu = cpus.get()
        try:
            out = subprocess.run(["nice", "-n", "10", "taskset", "-c", str(cpu),
                                  os.path.join(bin_dir, "null_sweep"), str(sequences), cls]
                                 + (["ladder=%d" % ladder] if ladder else []),
                                 check=True, capture_output=True, text=True).stdout
        finally:
            cpus.put(cpu)
        return out

    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        return "".join(pool.map(one, classes))


def parse_settings(text):
    settings, skipped = [], []
    for line in text.splitlines():
        if not line.strip():
            continue
        if line.startswith("#"):
            skipped.append(line[1:].strip())
            continue
        sid, cls, bits, seqs, secs, params = (line.split("\t") + [""])[:6]
        settings.append(dict(id=sid, cls=cls, bits=int(bits), seqs=int(seqs), secs=float(secs),
                             params=params.split()))
    return settings, skipped


def command(bin_dir, s, seed):
    return [os.path.join(bin_dir, "null_run"), s["cls"], str(s["bits"]), str(s["seqs"]), str(seed)] + s["params"]


def run_file(out_dir, s, seed):
    return os.path.join(out_dir, "runs", "%s.seed%d.txt" % (s["id"], seed))


def first_line(cmd):
    return "# null_run " + " ".join(cmd[1:])


def run_all(bin_dir, out_dir, todo, seed, jobs, keep):
    """Runs the settings with this seed, longest first, one processor each."""
    cpus = queue.Queue()
    for c in range(jobs):
        cpus.put(c)

    def one(s):
        path = run_file(out_dir, s, seed)
        cmd = command(bin_dir, s, seed)
        if keep and os.path.exists(path):
            with open(path) as f:
                if f.readline().rstrip("\n") == first_line(cmd):
                    return
        cpu = cpus.get()
        try:
            res = subprocess.run(["nice", "-n", "10", "taskset", "-c", str(cpu)] + cmd,
                                 capture_output=True, text=True)
        finally:
            cpus.put(cpu)
        text = res.stdout
        if res.returncode != 0:
            text = first_line(cmd) + "\n# exit %d: %s\n" % (res.returncode, res.stderr.strip())
        with open(path, "w") as f:
            f.write(text)
        print("%s seed %d done" % (s["id"], seed), file=sys.stderr, flush=True)

    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        list(pool.map(one, sorted(todo, key=lambda s: -s["secs"])))


def parse_run(path):
    """label -> dict(valid, fail, short, ks, ad, atom, distinct, pearson); None when missing."""
    if not os.path.exists(path):
        return None
    rows = {}
    with open(path) as f:
        lines = f.read().splitlines()
    body = False
    for line in lines:
        if line.startswith("# label"):
            body = True
            continue
        if line.startswith("#"):
            if body:
                break
            continue
        if not body:
            continue
        f = line.split("\t")
        rows[f[0]] = dict(valid=int(f[1]), fail=int(f[2]), short=int(f[3]), ks=float(f[4]), ad=float(f[5]),
                          atom=float(f[6].rstrip("%")), distinct=int(f[7]), pearson=float(f[8]))
    return rows


def low(r):
    """KS, AD or the Pearson column (-1: not formed, too few values) below LOW."""
    return r["valid"] >= 2 and (r["ks"] < LOW or r["ad"] < LOW or 0 <= r["pearson"] < LOW)


def atom_count(r):
    return round(r["atom"] * r["valid"] / 100)


def verdict(r1, r2):
    """The label's verdict and what it rests on."""
    if r1["valid"] == 0 and r1["fail"] == 0:
        return "short", ""
    why = []
    if r1["fail"] > 0:
        why.append("fail")
    if low(r1) and (r2 is None or low(r2)):
        why.append("low")
    if r1["atom"] > ATOM_SHARE and atom_count(r1) >= 2:
        why.append("atom")
    if why:
        return "FLAG", ",".join(why)
    note = "seed 1 low, seed 2 holds" if low(r1) else ""
    return "holds", note


def fmt(r):
    return "valid %d fail %d short %d KS %.3g AD %.3g atom %.2f%% Pearson %.3g" % (
        r["valid"], r["fail"], r["short"], r["ks"], r["ad"], r["atom"], r["pearson"])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bin_dir")
    ap.add_argument("out_dir")
    ap.add_argument("--jobs", type=int, default=8)
    ap.add_argument("--sequences", type=int, default=10000)
    ap.add_argument("--classes", default="")
    ap.add_argument("--keep", action="store_true")
    ap.add_argument("--ladder", type=int, default=0)
    a = ap.parse_args()
    os.makedirs(os.path.join(a.out_dir, "runs"), exist_ok=True)
    all_classes = ["AMLS", "AUTOW", "BLKGAPDIS", "BLKGAP", "COLLISION", "COUPON", "CUSUM", "DFT", "LINCPLX",
                   "LONGBLK", "MAURER", "NOTM", "OET", "OTM", "PARTITION", "PEAK", "PERM", "RANK", "RW1D", "RW2D",
                   "RWDST", "RUNS", "SERIAL", "SHORTBLK", "TWOBIT", "WEIGHT"]
    classes = a.classes.split(",") if a.classes else all_classes
    settings_path = os.path.join(a.out_dir, "settings.txt")
    text = run_null_sweep(a.bin_dir, a.sequences, classes, a.jobs, a.ladder)
    if a.classes and os.path.exists(settings_path):
        # Keep the other classes' settings, replace these.
        with open(settings_path) as f:
            old = f.read().splitlines()
        kept = [l for l in old if (l.lstrip("# ").split("\t") + ["", ""])[1] not in classes]
        text = "\n".join(kept) + ("\n" if kept else "") + text
    with open(settings_path, "w") as f:
        f.write(text)
    settings, skipped = parse_settings(text)
    todo = [s for s in settings if s["cls"] in classes]
    run_all(a.bin_dir, a.out_dir, todo, 1, a.jobs, a.keep)
    again = [s for s in todo if any(low(r) for r in (parse_run(run_file(a.out_dir, s, 1)) or {}).values())]
    for s in todo:
        if s not in again and os.path.exists(run_file(a.out_dir, s, 2)):
            os.remove(run_file(a.out_dir, s, 2))
    run_all(a.bin_dir, a.out_dir, again, 2, a.jobs, a.keep)

    out = []
    flagged, shorts = [], []
    out.append("# python3 tools/nullrun/sweep.py %s" % " ".join(sys.argv[1:]))
    out.append("# per setting: id class bits sequences parameters; per label: verdict, seed 1 figures, seed 2 KS/AD")
    for s in settings:
        r1 = parse_run(run_file(a.out_dir, s, 1))
        r2 = parse_run(run_file(a.out_dir, s, 2)) or {}
        out.append("%s\t%s %d bits %d sequences: %s" % (s["id"], s["cls"], s["bits"], s["seqs"], " ".join(s["params"])))
        if r1 is None:
            out.append("\tNOT RUN")
            flagged.append("%s\t(not run)" % s["id"])
            continue
        if not r1:
            out.append("\tno label (see its run file)")
            flagged.append("%s\t(no label)" % s["id"])
            continue
        for label, r in r1.items():
            v, why = verdict(r, r2.get(label))
            line = "\t%s%s\t%s\t%s" % (v, " (" + why + ")" if why else "", label, fmt(r))
            if label in r2:
                line += "\tseed 2: KS %.3g AD %.3g atom %.2f%%" % (r2[label]["ks"], r2[label]["ad"], r2[label]["atom"])
            out.append(line)
            if v == "FLAG":
                flagged.append("%s\t%s\t%s\t%s" % (s["id"], label, why, line.split("\t", 3)[3]))
            elif v == "short":
                shorts.append("%s\t%s" % (s["id"], label))
    out.append("")
    out.append("# flagged: %d labels" % len(flagged))
    out += ["FLAG\t" + f for f in flagged]
    out.append("# short: %d labels" % len(shorts))
    out += ["SHORT\t" + f for f in shorts]
    out.append("# settings left out: %d" % len(skipped))
    out += ["SKIPPED\t" + f for f in skipped]
    summary = "\n".join(out) + "\n"
    with open(os.path.join(a.out_dir, "summary.txt"), "w") as f:
        f.write(summary)
    sys.stdout.write(summary)


if __name__ == "__main__":
    main()
