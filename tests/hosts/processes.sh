# Sourced by the real-time host tests: whether a process of ours runs, and
# stopping one.

# Running, and not a zombie that has exited and waits to be reaped.
alive() { state=$(ps -o stat= -p "$1" 2>/dev/null) && [ "${state#Z}" = "$state" ]; }

# stop PID [SECONDS]: asks a process of ours to stop and reaps it; forces it
# only after SECONDS (10 if not given).
stop() {
    [ -n "$1" ] || return 0
    kill "$1" 2>/dev/null
    i=0
    while alive "$1" && [ $i -lt $((${2:-10} * 10)) ]; do sleep 0.1; i=$((i + 1)); done
    kill -9 "$1" 2>/dev/null
    wait "$1" 2>/dev/null
}
