#!/usr/bin/env bash
# tcpipflood.sh [ITEMS]: does a tcpip server that floods Vorn with lines
# change the run's timing?  The same item file runs three times in
# VornBench.exe (bench/CMakeLists.txt; it writes the stages of each SEND
# text, among them the due time of the frame that sent it, on Vorn's own
# clock), beside a quiet server (tools/peers/tcpippeer.py script: it only
# logs what it gets), beside one that writes "x\n" without pause for as
# long as Vorn reads (tcpippeer.py lines), and beside one that writes
# 20,000-byte lines the same way (tcpippeer.py long), each of which Vorn
# cuts at 8192 bytes.  Each of the ITEMS
# items (default 12) shows three frames of 300 ms and sends a text from its
# first and its third frame, so per item:
#   period     from its first frame to the next item's first frame (the
#              frames' 900 ms plus the step between items);
#   frames     from its first frame to its third (scheduled: 600 ms);
#   late       the frames the run's display-error report lists for it.
# Printed side by side, quiet, short-line flood and long-line flood, with
# the run's wall time, the sizes of diagnostics.txt and the result file,
# the reply lines written and counted, and the notes of cut lines written
# and counted.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
items=${1:-12}
. "$top/bench/tcpip/peerlib.sh"
peerbench_start

# run NAME MODE ARG: the item file against a server in MODE with ARG; the
# run's files stay in $work/NAME.
run() {
    local name=$1 mode=$2 dir="$work/$1"
    startpeer "$dir/peer" "$mode" "$3"
    {
        printf '<VIDEOMODE DESKTOP><INPUTDEVICE tcpip 127.0.0.1:%s><CONTINUOUSRUN><MSFRAMEDURATION 300>\r\n' "$port"
        for n in $(seq "$items"); do
            printf '%d <send first %d> "item %d" / "b" / <send third %d> "c" ;\r\n' $n $n $n $n
        done
    } > "$dir/flood.itm"
    cp "$top/build/x64/bench/VornBench.exe" "$dir/"
    local start end
    start=$(date +%s.%N)
    timeout 600 wine "$dir/VornBench.exe" -d3d -run "$(winepath -w "$dir/flood.itm")" \
        </dev/null >/dev/null 2>&1 || { local rc=$?; [ $rc -eq 1 ] || echo "$name: VornBench ended with $rc"; }
    end=$(date +%s.%N)
    echo "$end - $start" | bc > "$dir/wall"
    stoppeer
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
run quiet script x
run flood lines x
run long long 20000
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$work" "$items" <<'PY'
import os, re, sys
work, items = sys.argv[1], int(sys.argv[2])

def read(name):
    d = os.path.join(work, name)
    text = open(os.path.join(d, "diagnostics.txt"), "rb").read().decode("latin-1")
    dues = [float(m) for m in re.findall(r"Bench tcpip: due (-?[0-9.]+),", text)]
    late = {}
    for m in re.findall(r"Display error at msec [0-9.]+, tick -?\d+ in item (\d+),", text):
        late[int(m)] = late.get(int(m), 0) + 1
    written = len(re.findall(r"^tcpip reply: ", text, re.M))
    counted = sum(int(m) for m in re.findall(
        r"^tcpip replies of item \d+: (\d+) more lines counted, not written", text, re.M))
    notes = len(re.findall(r"^tcpip reply longer than \d+ bytes, the rest of it is dropped",
                           text, re.M))
    notescounted = sum(int(m) for m in re.findall(
        r"^tcpip replies of item \d+: (\d+) more lines longer than \d+ bytes", text, re.M))
    sizes = {}
    for f in ("diagnostics.txt", "flood.qeb", "job1.zil"):
        p = os.path.join(d, f)
        sizes[f] = os.path.getsize(p) if os.path.exists(p) else None
    sent = sum(1 for l in open(os.path.join(d, "peer", "log"))
               if l.startswith("recv ") and (" first " in l or " third " in l))
    wall = float(open(os.path.join(d, "wall")).read())
    return dict(dues=dues, late=late, written=written, counted=counted, notes=notes,
                notescounted=notescounted, sizes=sizes, sent=sent, wall=wall)

names = ("quiet", "flood", "long")
runs = {name: read(name) for name in names}
for name, r in runs.items():
    if len(r["dues"]) != 2 * items or r["sent"] != 2 * items:
        print("%s: %d SEND stamps, %d texts received (want %d each): the pairs may be off"
              % (name, len(r["dues"]), r["sent"], 2 * items))

def cell(r, i):
    d = r["dues"]
    first = d[2 * i] if 2 * i < len(d) else None
    third = d[2 * i + 1] if 2 * i + 1 < len(d) else None
    nxt = d[2 * i + 2] if 2 * i + 2 < len(d) else None
    period = "%8.1f" % (nxt - first) if first is not None and nxt is not None else "       -"
    frames = "%7.1f" % (third - first) if first is not None and third is not None else "      -"
    return "%s %s %4d" % (period, frames, r["late"].get(i + 1, 0))

print()
print("        |        quiet (ms)         |    short lines (ms)       |     long lines (ms)")
print("   item |   period  frames  late    |   period  frames  late    |   period  frames  late")
for i in range(items):
    print("   %4d | %s" % (i + 1, "    | ".join(cell(runs[n], i) for n in names)))
print("   (schedule: frames 600.0 ms, period 900 ms plus the step between items)")
print()
def size(v):
    return "%d" % v if v is not None else "-"
print("%-28s %12s %12s %12s" % ("", "quiet", "short lines", "long lines"))
for label, key in (("run's wall time (s)", "wall"), ("reply lines written", "written"),
                   ("reply lines counted", "counted"), ("cut-line notes written", "notes"),
                   ("cut-line notes counted", "notescounted")):
    fmt = "%-28s %12.1f %12.1f %12.1f" if key == "wall" else "%-28s %12d %12d %12d"
    print(fmt % ((label,) + tuple(runs[n][key] for n in names)))
for f in ("diagnostics.txt", "flood.qeb", "job1.zil"):
    print("%-28s %12s %12s %12s" % ((f + " (bytes)",) + tuple(size(runs[n]["sizes"][f])
                                                          for n in names)))
print("%-28s %12d %12d %12d" % (("frames listed late",) + tuple(sum(runs[n]["late"].values())
                                                               for n in names)))
PY
