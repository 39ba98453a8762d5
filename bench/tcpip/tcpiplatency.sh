#!/usr/bin/env bash
# tcpiplatency.sh [ROUNDS]: the tcpip device's latencies in a real run of
# VornBench.exe (bench/CMakeLists.txt; its diagnostics give each clock on
# on the performance counter, which under Wine is CLOCK_MONOTONIC_RAW in
# 100 ns units, and the stages of each SEND text) against the stand-in
# server tools/peers/tcpippeer.py, which stamps with CLOCK_MONOTONIC_RAW:
#   SEND: from the clock-on frame's retrace (where its SEND text is due) to
#         the server's receipt of the text, and its stages: the start of
#         the millisecond timer's tick that ran the text, the handover, the
#         tcpip thread's wake, the call of its send;
#   reply: from the server's send of a position line, 0, 0.1 or 2 s after
#         the SEND, to Vorn's stamp of the response it gives (its RT after
#         the clock on).
# Beside them the references: a plain client's line over the same loopback
# (stamped just before its send) to the same server's receipt;
# bench/tcpip/timerprobe.exe, the same path without Vorn (the multimedia
# timer armed as Vorn arms it, a tick that finds a due time passed wakes a
# sender thread, which sends), with the same stages, the bare wake of a
# thread by another, the timer's intervals between ticks, and the path
# again with one thread spinning beside it (as Vorn's retrace thread polls
# around the retrace where a SEND text is due) and with samples 0.3-0.6 s
# apart (as far apart as Vorn's SEND texts here); and for the
# replies the wake interval the device should keep (a few ms under
# traffic, at most 512 ms after quiet).  Prints median, p90 and maximum in
# ms.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
rounds=${1:-20}
. "$top/bench/tcpip/peerlib.sh"
peerbench_start
startpeer "$work/peer" script

# The reference: a plain client's stamped lines to the same server.
python3 - "$port" "$rounds" <<'PY'
import socket, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
for _ in range(int(sys.argv[2])):
    s.sendall(b"probe %d\r\n" % (time.clock_gettime_ns(time.CLOCK_MONOTONIC_RAW) // 100))
    time.sleep(0.05)
s.close()
PY
cp "$top/build/x64/bench/tcpip/timerprobe.exe" "$work/"
timeout 120 wine "$work/timerprobe.exe" "$port" $((rounds * 10)) "$(winepath -w "$work/probe.txt")" \
    </dev/null >/dev/null 2>&1 || echo "timerprobe failed"

{
    printf '<VIDEOMODE DESKTOP><INPUTDEVICE tcpip 127.0.0.1:%s><2DINPUTDEVICE tcpipreply x y POS R 0,0,1,1><MAPPOSITIVERESPONSE +R><CONTINUOUSRUN><MSFRAMEDURATION 300><TIMEOUT 4000>\r\n' "$port"
    n=1
    for quiet in 0 100 2000; do
        reps=$rounds
        [ $quiet -eq 2000 ] && reps=$(( (rounds + 3) / 4 ))
        for r in $(seq "$reps"); do
            printf '+%d <send after %d POS x=0.5 y=0.5> * "%d" ;\r\n' $n $quiet $n
            n=$((n + 1))
        done
    done
} > "$work/latency.itm"
cp "$top/build/x64/bench/VornBench.exe" "$work/"
timeout 600 wine "$work/VornBench.exe" -d3d -run "$(winepath -w "$work/latency.itm")" \
    </dev/null >/dev/null 2>&1 || true

python3 - "$work/peer/log" "$work/diagnostics.txt" "$work/latency.qeb" "$work/probe.txt" <<'PY'
import os, re, statistics, sys
log, diag, qeb, probefile = sys.argv[1:5]
events = [l.split(" ", 2) for l in open(log).read().splitlines()]
probes = [int(e[1]) - int(e[2].split()[1]) for e in events
          if e[0] == "recv" and e[2].startswith("probe ")]
sends = [(int(e[1]), int(e[2].split()[1])) for e in events
         if e[0] == "recv" and e[2].startswith("after ")]
tprobes = {(e[2].split()[1], int(e[2].split()[2])): int(e[1]) for e in events
           if e[0] == "recv" and e[2].startswith("tprobe ")}
replies = [int(e[1]) for e in events if e[0] == "sent"]
text = open(diag, "rb").read().decode("latin-1")
anchors = re.findall(r"Bench anchor: timebase (-?\d+), ([0-9.]+) counts per ms, "
                     r"clock on (-?[0-9.]+) ms", text)
stages = [tuple(float(v) for v in m) for m in re.findall(
    r"Bench tcpip: due (-?[0-9.]+), tick (-?[0-9.]+), handed (-?[0-9.]+), "
    r"woke (-?[0-9.]+), called (-?[0-9.]+), sent (-?[0-9.]+) ms", text)]
rts = [float(m) for m in re.findall(r"^ *[0-9]+ +(-?[0-9.]+)\r?$",
                                    open(qeb, "rb").read().decode("latin-1"), re.M)]
if not anchors or float(anchors[0][1]) != 1e4:
    sys.exit("no bench anchors, or the counter does not count 100 ns units")

def show(label, values):
    if not values:
        print("%-44s nothing recorded" % label)
        return
    v = sorted(values)
    print("%-44s n %4d  median %6.2f  p90 %6.2f  max %7.2f ms"
          % (label, len(v), statistics.median(v), v[int(0.9 * (len(v) - 1))], v[-1]))

show("reference: loopback line", [p / 1e4 for p in probes])

# The platform's path without Vorn, stage by stage (counter values).
kinds = {"timer": [], "event": [], "busy": [], "sparse": []}
gaps = []
if os.path.exists(probefile):
    for line in open(probefile).read().splitlines():
        word, *values = line.split()
        if word in kinds:
            kinds[word].append([int(v) for v in values])
        elif word == "gap":
            gaps.append(int(values[0]) / 1e4)
probe = {k: [s + [tprobes[(k, s[2] if k == "event" else s[0])]] for s in v
             if (k, s[2] if k == "event" else s[0]) in tprobes] for k, v in kinds.items()}
timer, busy = probe["timer"], probe["busy"]
show("probe: timer's tick start - due", [(s[1] - s[0]) / 1e4 for s in timer])
show("probe: tick start -> SetEvent", [(s[2] - s[1]) / 1e4 for s in timer])
show("probe: SetEvent -> sender's wake", [(s[3] - s[2]) / 1e4 for s in timer])
show("probe: wake -> send called", [(s[4] - s[3]) / 1e4 for s in timer])
show("probe: send called -> receipt", [(s[6] - s[4]) / 1e4 for s in timer])
show("probe: (send called -> returned)", [(s[5] - s[4]) / 1e4 for s in timer])
show("probe: due -> receipt", [(s[6] - s[0]) / 1e4 for s in timer])
show("probe: SetEvent (plain thread) -> wake", [(s[3] - s[2]) / 1e4 for s in probe["event"]])
show("probe: timer's interval between ticks", gaps)
show("probe+spinner: tick start - due", [(s[1] - s[0]) / 1e4 for s in busy])
show("probe+spinner: SetEvent -> wake", [(s[3] - s[2]) / 1e4 for s in busy])
show("probe+spinner: send called -> receipt", [(s[6] - s[4]) / 1e4 for s in busy])
show("probe+spinner: due -> receipt", [(s[6] - s[0]) / 1e4 for s in busy])
sparse = probe["sparse"]
show("probe, sparse: tick start - due", [(s[1] - s[0]) / 1e4 for s in sparse])
show("probe, sparse: SetEvent -> wake", [(s[3] - s[2]) / 1e4 for s in sparse])
show("probe, sparse: send called -> receipt", [(s[6] - s[4]) / 1e4 for s in sparse])
show("probe, sparse: due -> receipt", [(s[6] - s[0]) / 1e4 for s in sparse])

send_lat, reply_lat = [], {}
for (base, perms, on), (got, quiet) in zip(anchors, sends):
    send_lat.append((got - int(base) - float(on) * 1e4) / 1e4)
for (base, perms, on), (got, quiet), sent, rt in zip(anchors, sends, replies, rts):
    if rt > 0:
        clockon = int(base) + float(on) * 1e4
        reply_lat.setdefault(quiet, []).append((clockon + rt * 1e4 - sent) / 1e4)
# Vorn's stages are on its run clock: ms after the timebase.
base = int(anchors[0][0])
vorn = [st + ((got - base) / 1e4,) for st, (got, quiet) in zip(stages, sends)]
show("Vorn: timer's tick start - due", [s[1] - s[0] for s in vorn])
show("Vorn: tick start -> handover", [s[2] - s[1] for s in vorn])
show("Vorn: handover -> tcpip thread's wake", [s[3] - s[2] for s in vorn])
show("Vorn: wake -> send called", [s[4] - s[3] for s in vorn])
show("Vorn: send called -> receipt", [s[6] - s[4] for s in vorn])
show("Vorn: (send called -> returned)", [s[5] - s[4] for s in vorn])
show("Vorn SEND: clock on -> receipt", send_lat)
for quiet, bound in ((0, "a few"), (100, "<= 128"), (2000, "<= 512")):
    show("Vorn reply after %4d ms quiet (%s)" % (quiet, bound), reply_lat.get(quiet, []))
print("load average %.1f" % os.getloadavg()[0])
PY
