#!/usr/bin/env bash
# Many clients on one server: CLIENTS `qel` processes at once, each on a
# client root of its own (QEL_ROOT), run mixed check-outs, check-ins,
# get-latests, cats and status queries on one shared project for SECONDS,
# racing in pairs for contest files at fixed moments; then the run is
# verified through `qel` and `qel-service` alone:
#
#   - every check-in a client saw succeed is in the file's history, with the
#     bytes the client wrote (`qel cat PATH@N`, compared by sha256);
#   - no version holds bytes nobody wrote, no two check-ins got one number,
#     each history runs 1..N without a gap;
#   - every contest file was won by exactly one of its two clients, the
#     other refused with "checked out by";
#   - nothing is left checked out, and `qel-service check` is clean.
#
# It prints commands per second, p50/p99 latency per kind of command,
# errors by kind, and the verification's counts; exit 1 on any fault.
#
#   bench/load/run-load.sh [options]
#
#   --clients N        client processes (default 32; even)
#   --seconds S        length of the mixed run (default 60)
#   --max-commands N   at most N commands per client (default 5000)
#   --files N          ordinary files of the project (default 256)
#   --contests N       moments of contest, each racing CLIENTS/2 pairs for
#                      one file per pair (default 8)
#   --server-url URL   the server: a PostgreSQL connection string or URI,
#                      given to every client as QEL_SERVER_URL (default: a
#                      fresh SQLite server root QEL_SERVER_ROOT in the
#                      temporary folder)
#   --kill clients     halfway, kill -9 the running `qel` of 4 clients (in a
#                      check-in where one runs) and check that each goes on
#   --kill server      halfway, run --server-down, wait --down-seconds, run
#                      --server-up; check that clients failed clearly
#                      meanwhile (exit 1 and a one-line message) and that
#                      each succeeds afterwards
#   --server-down CMD  shell command that stops the server at once (e.g.
#                      ".ci/pg-cluster crash")
#   --server-up CMD    shell command that starts it again (".ci/pg-cluster restart")
#   --down-seconds S   how long the server stays down (default 3)
#   --amcheck URL      afterwards, also pg_amcheck (tables and B-tree
#                      indexes, --heapallindexed) on the database URL names,
#                      as a role that may (a superuser: QEL_PG_ADMIN_URL of
#                      .ci/pg-cluster); it installs the amcheck extension
#   --build DIR        the build tree with bin/qel, bin/qel-service (default build)
#   --keep             leave the temporary folder (its path is printed)
#
# Everything happens below one temporary folder (client roots, the SQLite
# server root, logs), on this machine; with --server-url only the database
# that URL names is written to, in a project of a name of its own.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
clients=32
seconds=60
max_commands=5000
files=256
contests=8
server_url=""
kill_mode=""
server_down=""
server_up=""
down_seconds=3
amcheck_url=""
build="$repo/build"
keep=0
usage() { sed -n '2,50p' "$0" | sed 's/^# \{0,1\}//'; }
number() { case "$2" in '' | *[!0-9]*) echo "run-load: $1 takes a number" >&2; exit 2 ;; esac; }
while [ $# -gt 0 ]; do
    case "$1" in
        --clients) number "$1" "${2:-}"; clients="$2"; shift ;;
        --seconds) number "$1" "${2:-}"; seconds="$2"; shift ;;
        --max-commands) number "$1" "${2:-}"; max_commands="$2"; shift ;;
        --files) number "$1" "${2:-}"; files="$2"; shift ;;
        --contests) number "$1" "${2:-}"; contests="$2"; shift ;;
        --server-url) server_url="${2:-}"; shift ;;
        --kill) kill_mode="${2:-}"; shift ;;
        --server-down) server_down="${2:-}"; shift ;;
        --server-up) server_up="${2:-}"; shift ;;
        --down-seconds) number "$1" "${2:-}"; down_seconds="$2"; shift ;;
        --amcheck) amcheck_url="${2:-}"; shift ;;
        --build) build="$(cd "$2" && pwd)"; shift ;;
        --keep) keep=1 ;;
        -h | --help) usage; exit 0 ;;
        *) echo "run-load: unknown option $1 (see --help)" >&2; exit 2 ;;
    esac
    shift
done
[ "$clients" -ge 2 ] && [ $((clients % 2)) -eq 0 ] || { echo "run-load: --clients takes an even number of at least 2" >&2; exit 2; }
[ "$seconds" -ge 1 ] && [ "$files" -ge 1 ] || { echo "run-load: --seconds and --files take at least 1" >&2; exit 2; }
case "$kill_mode" in
    "" | clients) ;;
    server)
        [ -n "$server_down" ] && [ -n "$server_up" ] ||
            { echo "run-load: --kill server needs --server-down and --server-up" >&2; exit 2; }
        ;;
    *) echo "run-load: --kill takes clients or server" >&2; exit 2 ;;
esac

qel="$build/bin/qel"
qel_service="$build/bin/qel-service"
for tool in "$qel" "$qel_service"; do
    [ -x "$tool" ] || { echo "run-load: no $tool: build first (cmake --build $build)" >&2; exit 1; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/qel-load.XXXXXX")"
children=()
cleanup() {
    local pid
    for pid in "${children[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    if [ "$keep" = 1 ]; then
        echo "run-load: kept $work" >&2
    else
        chmod -R u+w "$work" 2>/dev/null
        rm -rf "$work"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export NO_COLOR=1
unset QEL_SERVER_ROOT QEL_SERVER_URL QEL_SERVER
if [ -n "$server_url" ]; then
    export QEL_SERVER_URL="$server_url"
    server_name="the PostgreSQL server of --server-url"
else
    export QEL_SERVER_ROOT="$work/servers"
    server_name="the SQLite server root $QEL_SERVER_ROOT"
fi
mkdir -p "$work/log" "$work/data"
project="Load$(date +%s)$$"
# Sleeps $1 microseconds (nothing when that is not ahead).
sleep_us() { if [ "$1" -gt 0 ]; then sleep "$(printf '%d.%06d' $(($1 / 1000000)) $(($1 % 1000000)))"; fi; }
client_root() { printf '%s/c%02d' "$work" "$1"; }

# --- the shared project -------------------------------------------------------
# Ordinary files r/d<F>/f<N>.txt in folders of 32; contest files
# c/k<slot>_<pair>.txt, one per pair and moment. Sizes run short to medium.
pairs=$((clients / 2))
for ((i = 0; i < files; i++)); do
    mkdir -p "$work/data/r/d$((i / 32))"
    head -c $((40 + (i * 97) % 4000)) /dev/zero | tr '\0' "$(printf '%x' $((i % 16)))" >"$work/data/r/d$((i / 32))/f$i.txt"
done
mkdir -p "$work/data/c"
for ((k = 0; k < contests; k++)); do
    for ((p = 0; p < pairs; p++)); do printf 'contest %d %d\n' "$k" "$p" >"$work/data/c/k${k}_$p.txt"; done
done
# The first version of every file: path and hash.
(cd "$work/data" && find r c -type f | sort | while read -r f; do
    printf '%s\t1\t%s\n' "$f" "$(sha256sum <"$f" | cut -d' ' -f1)"
done) >"$work/initial.tsv"

admin="$(client_root 0)"
run_admin() { QEL_ROOT="$admin" QEL_USER=loadadmin "$@"; }
echo "run-load: $clients clients, ${seconds}s, $files files and $((contests * pairs)) contest files, on $server_name"
run_admin "$qel" project list >/dev/null 2>"$work/log/admin-first.err" ||
    { cat "$work/log/admin-first.err" >&2; echo "run-load: the first run of qel failed" >&2; exit 1; }
run_admin "$qel" project new "$project" >/dev/null
run_admin "$qel" import -q /Workspace/"$project" "$work/data/r" "$work/data/c" >/dev/null

# Each client root joins (its first run loads the server's projects) and
# gets its working copies, eight at a time, before the clock starts.
for ((id = 1; id <= clients; id++)); do
    (
        export QEL_ROOT
        QEL_ROOT="$(client_root "$id")"
        "$qel" project list >"$QEL_ROOT.projects" 2>"$QEL_ROOT.join"
        "$qel" latest -q -r /Workspace/"$project" >/dev/null 2>>"$QEL_ROOT.join"
        "$qel" get /Workspace/"$project" LocalPath >"$QEL_ROOT.local" 2>>"$QEL_ROOT.join"
    ) &
    if ((id % 8 == 0)); then wait; fi
done
wait
# A client root that does not see the project shares no server with the
# first one (a qel that does not know QEL_SERVER_URL makes a server root of
# its own below each QEL_ROOT): nothing of the run would mean anything.
for ((id = 1; id <= clients; id++)); do
    if ! grep -q "^$project\b" "$(client_root "$id").projects" || [ ! -s "$(client_root "$id").local" ]; then
        sed 's/^/  /' "$(client_root "$id").join" >&2
        echo "run-load: client root $id does not share the first one's server (it does not see project $project)" >&2
        exit 1
    fi
done

# --- one client ---------------------------------------------------------------
# Log lines: kind, start (µs), duration (µs), exit status, class (ok,
# refused, error:<code>, killed by this script's kill -9,
# crash:signal<N>). Check-ins it saw succeed go to .rec (path, version,
# hash), those it tried to .try (path, hash), contest outcomes to .contest
# (slot, pair, won|refused|error).
start_us=0
deadline_us=0
slot_us() { echo $((start_us + ($1 + 1) * seconds * 1000000 / (contests + 1))); }

client() {
    set +e
    local id="$1" n=0 seq=0 cur="$work/log/c$id.cur"
    local log="$work/log/c$id.tsv" rec="$work/log/c$id.rec" try="$work/log/c$id.try"
    local contest_log="$work/log/c$id.contest" errlog="$work/log/c$id.err"
    export QEL_ROOT QEL_USER
    QEL_ROOT="$(client_root "$id")"
    QEL_USER="$(printf 'user%02d' "$id")"
    local copies
    copies="$(cat "$QEL_ROOT.local")"
    RANDOM=$((id * 7919))
    : >"$log" >"$rec" >"$try" >"$contest_log" >"$errlog"
    local out="$work/log/c$id.out" err="$work/log/c$id.stderr"
    local rc class t0 t1 wins=() slot=0
    # One command, timed; sets rc and class.
    cmd() {
        local kind="$1"
        shift
        t0="${EPOCHREALTIME/./}"
        "$qel" "$@" >"$out" 2>"$err" &
        echo "$! $kind" >"$cur"
        # (the shell's "Killed" notice of a killed qel is not wanted)
        wait $! 2>/dev/null && rc=0 || rc=$?
        t1="${EPOCHREALTIME/./}"
        : >"$cur"
        if [ "$rc" -eq 0 ]; then
            class=ok
        elif [ "$rc" -eq 137 ]; then
            class=killed
        elif [ "$rc" -ge 128 ]; then
            class="crash:signal$((rc - 128))"
        elif grep -q "checked out .*by" "$err" && ! grep -q "not checked out by you" "$err"; then
            # Held by another: the answer a contender expects, not a failure.
            class=refused
        else
            class="error:$(grep -o '(0x[0-9A-Fa-f]*)' "$err" | tail -n 1 | tr -d '()')"
            [ "$class" = "error:" ] && class="error:exit$rc"
        fi
        printf '%s\t%s\t%s\t%s\t%s\n' "$kind" "$t0" $((t1 - t0)) "$rc" "$class" >>"$log"
        if [ "$class" != ok ] && [ "$class" != refused ]; then
            printf '%s\t%s\t%s\t%s\n' "$kind" "$t0" "$class" "$(tr '\n' ' ' <"$err" | cut -c1-300)" >>"$errlog"
        fi
        n=$((n + 1))
    }
    # New bytes for a working copy: who, when, and a length that varies.
    write_copy() {
        local file="$copies/$1"
        seq=$((seq + 1))
        chmod u+w "$file" 2>/dev/null || true
        {
            printf 'client %d change %d at %s\n' "$id" "$seq" "${EPOCHREALTIME/./}"
            head -c $((RANDOM % 3000)) /dev/zero | tr '\0' x
        } >"$file"
        sha256sum <"$file" | cut -d' ' -f1
    }
    # Checks in $1 (relative path) with new bytes; after a killed or failed
    # check-in, tries once more, and releases the file if that fails too.
    check_in() {
        local rel="$1" hash version
        hash="$(write_copy "$rel")"
        printf '%s\t%s\n' "$rel" "$hash" >>"$try"
        local attempt
        for attempt in 1 2; do
            cmd checkin checkin --json -m "client $id change $seq" "/Workspace/$project/$rel"
            if [ "$class" = ok ]; then
                version="$(grep -o '"version": *[0-9]*' "$out" | head -n 1 | grep -o '[0-9]*$')"
                if [ -n "$version" ]; then printf '%s\t%s\t%s\n' "$rel" "$version" "$hash" >>"$rec"; fi
                return 0
            fi
            # Not checked out any more: the killed attempt went in.
            grep -q "not checked out by you" "$err" && return 0
        done
        cmd undo undo "/Workspace/$project/$rel"
    }
    while [ "${EPOCHREALTIME/./}" -lt "$deadline_us" ] && [ "$n" -lt "$max_commands" ]; do
        if [ "$slot" -lt "$contests" ]; then
            local at wait_us
            at="$(slot_us "$slot")"
            wait_us=$((at - ${EPOCHREALTIME/./}))
            if [ "$wait_us" -lt 300000 ]; then
                # Both clients of a pair wait for the same moment, then race.
                sleep_us "$wait_us"
                local p=$(((id - 1 - slot + clients) % clients))
                [ "$p" -ge "$pairs" ] && p=$((p - pairs))
                local rel="c/k${slot}_$p.txt"
                cmd contest checkout "/Workspace/$project/$rel"
                case "$class" in
                    ok) printf '%s\t%s\twon\n' "$slot" "$p" >>"$contest_log"; wins+=("$rel") ;;
                    refused) printf '%s\t%s\trefused\n' "$slot" "$p" >>"$contest_log" ;;
                    *) printf '%s\t%s\t%s\n' "$slot" "$p" "$class" >>"$contest_log" ;;
                esac
                slot=$((slot + 1))
                continue
            fi
        fi
        local pick=$((RANDOM % 100)) f=$((RANDOM % files))
        local rel="r/d$((f / 32))/f$f.txt" folder="/Workspace/$project/r/d$((RANDOM % ((files + 31) / 32)))"
        if [ "$pick" -lt 35 ]; then
            cmd checkout checkout "/Workspace/$project/$rel"
            if [ "$class" = ok ]; then
                check_in "$rel"
            elif [ "$class" = killed ]; then
                cmd undo undo "/Workspace/$project/$rel"
            fi
        elif [ "$pick" -lt 55 ]; then
            cmd latest latest --overwrite always "/Workspace/$project/$rel"
        elif [ "$pick" -lt 70 ]; then
            cmd cat cat "/Workspace/$project/$rel"
        elif [ "$pick" -lt 95 ]; then
            cmd status status "$folder"
        else
            cmd latest-r latest -q -r --overwrite always "$folder"
        fi
    done
    # The contest files won stay checked out until now, so that no late
    # racer could take one after its winner let go.
    local rel
    for rel in "${wins[@]}"; do check_in "$rel"; done
    # Anything still held (a check-out whose answer a kill or an outage
    # took) is released.
    "$qel" status --json "/Workspace/$project" 2>/dev/null | awk '
        /"path":/ { p = $0; sub(/.*"path": *"/, "", p); sub(/",?$/, "", p); gsub(/\\\\/, "\\", p) }
        /"checked_out_by_me": *true/ { print p }' >"$work/log/c$id.held"
    while read -r held; do
        "$qel" undo "$held" >/dev/null 2>&1 || "$qel" checkin -m "client $id release" "$held" >/dev/null 2>&1 || true
    done <"$work/log/c$id.held"
}

# --- the run ------------------------------------------------------------------
start_us=$((${EPOCHREALTIME/./} + 500000))
deadline_us=$((start_us + seconds * 1000000))
client_pids=()
for ((id = 1; id <= clients; id++)); do
    (
        # Everyone starts together.
        sleep_us $((start_us - ${EPOCHREALTIME/./}))
        client "$id"
    ) &
    client_pids+=("$!")
    children+=("$!")
done

outage_from=0
outage_to=0
kill_log="$work/log/kills.tsv"
: >"$kill_log"
if [ -n "$kill_mode" ]; then
    sleep $((seconds / 2))
    if [ "$kill_mode" = clients ]; then
        # kill -9 the running qel of four clients, in a check-in where one runs.
        killed=0
        end=$((${EPOCHREALTIME/./} + 3000000))
        while [ "$killed" -lt 4 ] && [ "${EPOCHREALTIME/./}" -lt "$end" ]; do
            for ((id = 1; id <= clients && killed < 4; id++)); do
                grep -q "^c$id\$" "$kill_log.ids" 2>/dev/null && continue
                read -r pid kind <"$work/log/c$id.cur" 2>/dev/null || continue
                [ -n "${pid:-}" ] || continue
                if [ "$kind" != checkin ] && [ "${EPOCHREALTIME/./}" -lt $((end - 1500000)) ]; then continue; fi
                # Only a qel child of that client, by its id.
                [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = qel ] || continue
                kill -KILL "$pid" 2>/dev/null || continue
                printf '%s\t%s\t%s\t%s\n' "$id" "$pid" "$kind" "${EPOCHREALTIME/./}" >>"$kill_log"
                echo "c$id" >>"$kill_log.ids"
                killed=$((killed + 1))
            done
            sleep 0.01
        done
    else
        outage_from="${EPOCHREALTIME/./}"
        echo "run-load: server down ($server_down)"
        bash -c "$server_down" || echo "run-load: --server-down failed" >&2
        sleep "$down_seconds"
        bash -c "$server_up" || echo "run-load: --server-up failed" >&2
        outage_to="${EPOCHREALTIME/./}"
        echo "run-load: server up again after $(((outage_to - outage_from) / 1000)) ms"
    fi
fi
for pid in "${client_pids[@]}"; do wait "$pid" || true; done
children=()
run_end_us="${EPOCHREALTIME/./}"

# --- figures ------------------------------------------------------------------
cat "$work"/log/c*.tsv >"$work/all.tsv"
total=$(wc -l <"$work/all.tsv")
wall_us=$(awk -v s="$start_us" -F'\t' '{ e = $2 + $3; if (e > m) m = e } END { print m - s }' "$work/all.tsv")
echo
awk -v n="$total" -v us="$wall_us" -v c="$clients" \
    'BEGIN { printf "commands: %d in %.1f s: %.1f commands/s (%d clients)\n", n, us / 1e6, n * 1e6 / us, c }' 
printf '%-10s %8s %8s %8s %8s %10s %10s %10s\n' kind count ok refused errors "p50 ms" "p99 ms" "max ms"
sort -t$'\t' -k1,1 -k3,3n "$work/all.tsv" | awk -F'\t' '
    function flush() {
        if (kind == "") return
        p50 = d[int((n + 1) / 2)]; i99 = int(n * 0.99); if (i99 < n * 0.99) i99++; if (i99 < 1) i99 = 1
        printf "%-10s %8d %8d %8d %8d %10.1f %10.1f %10.1f\n", kind, n, ok, ref, n - ok - ref, p50 / 1000, d[i99] / 1000, d[n] / 1000
    }
    $1 != kind { flush(); kind = $1; n = 0; ok = 0; ref = 0 }
    { d[++n] = $3; if ($5 == "ok") ok++; else if ($5 == "refused") ref++ }
    END { flush() }'
echo
echo "errors by kind:"
cat "$work"/log/c*.err >"$work/errors.tsv"
if [ -s "$work/errors.tsv" ]; then
    awk -F'\t' '{ k = $1 " " $3; c[k]++; if (!(k in s)) s[k] = $4 } END { for (k in c) printf "  %-30s %6d  e.g. %s\n", k, c[k], s[k] }' \
        "$work/errors.tsv" | sort
else
    echo "  none"
fi

# --- verification -------------------------------------------------------------
faults=0
fault() { echo "FAULT: $*"; faults=$((faults + 1)); }

# Contests: each file won once, the other client refused.
cat "$work"/log/c*.contest | sort >"$work/contests.tsv"
read -r contested once double undecided < <(awk -F'\t' -v slots="$contests" -v pairs="$pairs" '
    { key = $1 "_" $2; if ($3 == "won") w[key]++; else if ($3 == "refused") r[key]++; else e[key]++ }
    END {
        for (k = 0; k < slots; k++) for (p = 0; p < pairs; p++) {
            key = k "_" p
            if (!((key in w) || (key in r) || (key in e))) continue
            total++
            if (w[key] == 1 && r[key] == 1) once++
            else if (w[key] > 1) double++
            else undecided++
        }
        printf "%d %d %d %d\n", total, once, double, undecided
    }' "$work/contests.tsv")
echo
echo "contested check-outs: $contested files raced by two clients each; won exactly once: $once; won twice: $double; undecided (a failed command): $undecided"
[ "$double" -eq 0 ] || fault "$double contest files were checked out by both clients"
if [ -z "$kill_mode" ] && [ "$undecided" -ne 0 ]; then fault "$undecided contests ended in a failed command"; fi
[ "$contested" -gt 0 ] || [ "$contests" -eq 0 ] || fault "no contest ran (is --seconds long enough?)"

# Versions: what clients saw committed, what they tried, what the server holds.
cat "$work"/log/c*.rec >"$work/recorded.tsv"
cat "$work"/log/c*.try >"$work/tried.tsv"
dup=$(cut -f1,2 "$work/recorded.tsv" | sort | uniq -d | wc -l)
[ "$dup" -eq 0 ] || fault "$dup versions were reported to two check-ins"
cut -f1 "$work/initial.tsv" >"$work/paths.txt"
# One history per file, read by eight workers.
verify_histories() {
    while read -r rel; do
        QEL_ROOT="$admin" QEL_USER=loadadmin "$qel" history --json "/Workspace/$project/$rel" 2>/dev/null |
            awk -v rel="$rel" '/"version":/ { v = $0; gsub(/[^0-9]/, "", v); print rel "\t" v }' ||
            echo "$rel	unreadable"
    done
}
split -n "r/8" "$work/paths.txt" "$work/paths."
for part in "$work"/paths.??; do verify_histories <"$part" >"$part.hist" & done
wait
cat "$work"/paths.??.hist | sort >"$work/history.tsv"
unreadable=$(grep -c $'\tunreadable$' "$work/history.tsv" || true)
[ "$unreadable" -eq 0 ] || fault "$unreadable histories could not be read"
gaps=$(grep -v $'\tunreadable$' "$work/history.tsv" | sort -t$'\t' -k1,1 -k2,2n |
    awk -F'\t' '$1 != f { f = $1; want = 1 } { if ($2 != want) bad++; want = $2 + 1 } END { print bad + 0 }')
[ "$gaps" -eq 0 ] || fault "$gaps histories do not run 1..N"
# Every version the server holds, with the bytes it should have: the first
# from the data, later ones from what a client recorded, or else (a check-in
# whose answer was lost) any bytes a client tried for that file.
awk -F'\t' -v history="$work/history.tsv" '
    FILENAME != history { want[$1 "\t" $2] = $3; next }
    { if ($2 == "unreadable") next; k = $1 "\t" $2; print k "\t" ((k in want) ? want[k] : "?") }
' "$work/initial.tsv" "$work/recorded.tsv" "$work/history.tsv" >"$work/expected.tsv"
lost=$(awk -F'\t' -v history="$work/history.tsv" 'FILENAME == history { have[$1 "\t" $2] = 1; next } !(($1 "\t" $2) in have) { n++ } END { print n + 0 }' \
    "$work/history.tsv" "$work/recorded.tsv")
verify_bytes() {
    local rel version want got
    while IFS=$'\t' read -r rel version want; do
        if ! got="$(QEL_ROOT="$admin" QEL_USER=loadadmin "$qel" cat "/Workspace/$project/$rel@$version" 2>/dev/null |
            sha256sum | cut -d' ' -f1)"; then
            echo "unreadable $rel@$version"
            continue
        fi
        if [ "$want" = "?" ]; then
            if grep -qxF "$rel	$got" "$work/tried.tsv"; then echo "unacknowledged"; else echo "unknown $rel@$version"; fi
        elif [ "$got" != "$want" ]; then
            echo "wrong $rel@$version"
        else
            echo "ok"
        fi
    done
}
split -n "r/8" "$work/expected.tsv" "$work/expected."
for part in "$work"/expected.??; do verify_bytes <"$part" >"$part.out" & done
wait
cat "$work"/expected.??.out >"$work/bytes.txt"
versions=$(wc -l <"$work/bytes.txt")
# Every version the histories name is answered for, or the check proves nothing.
[ "$versions" -eq "$(wc -l <"$work/expected.tsv")" ] ||
    fault "$(($(wc -l <"$work/expected.tsv") - versions)) versions were never read back"
unreadable_bytes=$(grep -c '^unreadable ' "$work/bytes.txt" || true)
[ "$unreadable_bytes" -eq 0 ] || { grep '^unreadable ' "$work/bytes.txt" | head -5; fault "$unreadable_bytes versions could not be read back"; }
right=$(grep -c '^ok$' "$work/bytes.txt" || true)
unacknowledged=$(grep -c '^unacknowledged$' "$work/bytes.txt" || true)
wrong=$(grep -c '^wrong ' "$work/bytes.txt" || true)
unknown=$(grep -c '^unknown ' "$work/bytes.txt" || true)
echo "versions: $versions on the server ($(wc -l <"$work/recorded.tsv") check-ins recorded by clients);" \
    "right bytes: $right; committed without an answer (a kill or an outage): $unacknowledged;" \
    "lost: $lost; wrong bytes: $wrong; bytes nobody wrote: $unknown"
[ "$lost" -eq 0 ] || fault "$lost recorded versions are not on the server"
[ "$wrong" -eq 0 ] || { grep '^wrong ' "$work/bytes.txt" | head -5; fault "$wrong versions hold other bytes than their check-in wrote"; }
[ "$unknown" -eq 0 ] || { grep '^unknown ' "$work/bytes.txt" | head -5; fault "$unknown versions hold bytes no client wrote"; }
if [ -z "$kill_mode" ] && [ "$unacknowledged" -ne 0 ]; then fault "$unacknowledged versions went in without their client hearing of it"; fi

# Nothing left checked out.
held=$(run_admin "$qel" status --json "/Workspace/$project" | grep -c '"checked_out_by": \[$' || true)
echo "left checked out: $held"
[ "$held" -eq 0 ] || fault "$held files are still checked out after every client released its own"

# The kill: failures reported clearly, every client working afterwards.
if [ "$kill_mode" = clients ]; then
    victims=$(cut -f1 "$kill_log" | sort -u)
    echo "killed: $(wc -l <"$kill_log") qel processes ($(cut -f3 "$kill_log" | sort | uniq -c | awk '{ printf "%s%s %s", s, $1, $2; s = ", " }'))"
    for id in $victims; do
        at=$(awk -F'\t' -v id="$id" '$1 == id { print $4 }' "$kill_log" | head -n 1)
        later=$(awk -F'\t' -v at="$at" '$2 > at && $5 == "ok"' "$work/log/c$id.tsv" | wc -l)
        [ "$later" -gt 0 ] || fault "client $id ran no successful command after its qel was killed"
    done
    [ -n "$victims" ] || fault "no qel process was running to be killed"
elif [ "$kill_mode" = server ]; then
    failed=$(awk -F'\t' -v a="$outage_from" -v b="$outage_to" '$2 + $3 >= a && $2 <= b && $5 != "ok" && $5 != "refused"' "$work/all.tsv" | wc -l)
    unclear=$(awk -F'\t' -v a="$outage_from" -v b="$outage_to" '$2 + $3 >= a && $2 <= b && ($5 == "killed" || $5 ~ /^crash:/ || $5 ~ /^error:exit/)' "$work/all.tsv" | wc -l)
    silent=0
    for ((id = 1; id <= clients; id++)); do
        # A failure must say something: an empty message is no report.
        silent=$((silent + $(awk -F'\t' '$4 ~ /^ *$/' "$work/log/c$id.err" | wc -l)))
        later=$(awk -F'\t' -v b="$outage_to" '$2 > b && $5 == "ok"' "$work/log/c$id.tsv" | wc -l)
        [ "$later" -gt 0 ] || fault "client $id ran no successful command after the server came back"
    done
    echo "during the outage: $failed commands failed; without a code or message: $unclear; with an empty message: $silent"
    [ "$unclear" -eq 0 ] || fault "$unclear commands failed during the outage without a code (a crash or a bare exit status)"
    [ "$silent" -eq 0 ] || fault "$silent failures printed nothing"
    awk -F'\t' -v a="$outage_from" '$2 >= a { print "  e.g. " $3 "\t" $4; if (++n == 3) exit }' "$work/errors.tsv"
fi
crashes=$(cut -f5 "$work/all.tsv" | grep -c '^crash:' || true)
[ "$crashes" -eq 0 ] || fault "$crashes qel processes ended by a signal nobody sent"
if [ -z "$kill_mode" ]; then
    errors=$(wc -l <"$work/errors.tsv")
    [ "$errors" -eq 0 ] || fault "$errors commands failed"
fi

# The store's own check.
if run_admin "$qel_service" check >"$work/check.out" 2>&1; then
    echo "qel-service check: $(tail -n 1 "$work/check.out")"
else
    sed 's/^/  /' "$work/check.out" | head -20
    fault "qel-service check found problems"
fi

if [ -n "$amcheck_url" ]; then
    amcheck="$(command -v pg_amcheck || echo /usr/lib/postgresql/15/bin/pg_amcheck)"
    if "$amcheck" --install-missing --heapallindexed "$amcheck_url" >"$work/amcheck.out" 2>&1; then
        echo "pg_amcheck: clean"
    else
        sed 's/^/  /' "$work/amcheck.out" | head -20
        fault "pg_amcheck found problems (or could not run)"
    fi
fi

echo
if [ "$faults" -eq 0 ]; then
    echo "run-load: passed"
else
    echo "run-load: $faults faults"
    exit 1
fi
