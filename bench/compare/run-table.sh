#!/usr/bin/env bash
# Whole processes side by side: the built `qel` against git (and the sqlite3
# shell) on the same data, in fresh temporary roots. Each row is the median
# of RUNS runs (hyperfine when installed, else this script's own clock),
# after one untimed run of each command that changes nothing; the ratio is
# qel's time over the peer's.
#
#   bench/compare/run-table.sh [--quick | --full] [--runs N] [--build DIR] [--only ROWS] [--keep]
#
#   --quick  (default) small sizes, for a smoke run in CI
#   --full   the sizes of the table: tree 1k and 100k nodes, status of 10k
#            files, no-op get-latest of 3006 files, import of 3000 files
#            (70 MB), history of 10/100/1000/4000 versions
#   --runs N timed runs per command (default 3)
#   --build  the build tree holding bin/qel and bin/qel-service (default build)
#   --only   the rows to run, joined by commas: tree, status, latest, import,
#            history (default all)
#   --keep   leave the temporary folder (its path is printed)
#
# Rows whose peer is not installed show "-" as the peer's time. The roots
# live below one temporary folder that is removed at the end; nothing else
# on the machine is touched (git runs with no global or system config).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
mode=quick
runs=3
build="$repo/build"
keep=0
only=""
while [ $# -gt 0 ]; do
    case "$1" in
        --quick) mode=quick ;;
        --full) mode=full ;;
        --runs) runs="$2"; shift ;;
        --build) build="$(cd "$2" && pwd)"; shift ;;
        --keep) keep=1 ;;
        --only) only="$2"; shift ;;
        -h | --help) sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "run-table: unknown option $1 (see --help)" >&2; exit 2 ;;
    esac
    shift
done
case "$runs" in '' | *[!0-9]* | 0) echo "run-table: --runs takes a positive number" >&2; exit 2 ;; esac

qel="$build/bin/qel"
qel_service="$build/bin/qel-service"
for tool in "$qel" "$qel_service"; do
    [ -x "$tool" ] || { echo "run-table: no $tool: build first (cmake --build $build)" >&2; exit 1; }
done

if [ "$mode" = full ]; then
    tree_sizes="1000 100000"
    status_files=10000
    latest_files=3006
    import_files=3000
    import_mb=70
    history_sizes="10 100 1000 4000"
else
    tree_sizes="1000 10000"
    status_files=1000
    latest_files=306
    import_files=300
    import_mb=7
    history_sizes="10 100 400"
fi

have() { command -v "$1" >/dev/null 2>&1; }
# Whether the rows named $1 are to run.
want() { [ -z "$only" ] || [[ ",$only," == *",$1,"* ]]; }
have git && git_ok=1 || git_ok=0
have sqlite3 && sqlite_ok=1 || sqlite_ok=0
have hyperfine && hyperfine_ok=1 || hyperfine_ok=0

work="$(mktemp -d "${TMPDIR:-/tmp}/qel-run-table.XXXXXX")"
if [ "$keep" = 1 ]; then
    trap 'echo "run-table: kept $work" >&2' EXIT
else
    trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
fi

export NO_COLOR=1 QEL_USER=alice
# git sees only what this script sets.
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
export GIT_AUTHOR_NAME=bench GIT_AUTHOR_EMAIL=bench@example.invalid
export GIT_COMMITTER_NAME=bench GIT_COMMITTER_EMAIL=bench@example.invalid

# A fresh client root and server root for the row named $1, loaded with the
# fixture $2 (no store at all without one).
roots() {
    export QEL_ROOT="$work/$1/client" QEL_SERVER_ROOT="$work/$1/servers"
    chmod -R u+w "$work/$1" 2>/dev/null || true
    rm -rf "$QEL_ROOT" "$QEL_SERVER_ROOT"
    mkdir -p "$QEL_ROOT" "$QEL_SERVER_ROOT"
    "$qel_service" load "$2" >/dev/null
    # The first run registers the service and joins the server root.
    "$qel" project list >/dev/null 2>&1
}

# The working copies of project $1 in the current client root.
copies() { echo "$QEL_ROOT/workspace/files/$1"; }

# Seconds (median of $runs) of the shell command $1, with the shell command
# $2 run untimed before each run ("" for none; then one untimed run first).
measure() {
    local cmd="$1" prepare="$2"
    if [ "$hyperfine_ok" = 1 ]; then
        local json="$work/hyperfine.json"
        local args=(--shell=bash --runs "$runs" --export-json "$json" --style none)
        if [ -n "$prepare" ]; then args+=(--prepare "$prepare"); else args+=(--warmup 1); fi
        hyperfine "${args[@]}" "$cmd" >/dev/null 2>&1 || { echo fail; return; }
        sed -n 's/.*"median": *\([0-9.eE+-]*\).*/\1/p' "$json" | head -n 1
        return
    fi
    local times=() i t0 t1
    if [ -z "$prepare" ]; then eval "$cmd" >/dev/null 2>&1 || { echo fail; return; }; fi
    for ((i = 0; i < runs; i++)); do
        if [ -n "$prepare" ]; then eval "$prepare" >/dev/null 2>&1; fi
        t0=$(date +%s%N)
        eval "$cmd" >/dev/null 2>&1 || { echo fail; return; }
        t1=$(date +%s%N)
        times+=($((t1 - t0)))
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { printf "%.6f\n", t[int((NR + 1) / 2)] / 1e9 }'
}

printf '%-30s %10s %18s  %-26s %10s %8s\n' "operation" "qel s" "per item" "peer" "peer s" "ratio"
# row OPERATION ITEMS ITEM-UNIT QEL-SECONDS PEER PEER-SECONDS
row() {
    awk -v op="$1" -v n="$2" -v unit="$3" -v q="$4" -v peer="$5" -v p="$6" 'BEGIN {
        per = (q == "fail" || n == 0) ? "-" : sprintf("%.1f us/%s", q * 1e6 / n, unit)
        ratio = (q == "fail" || p == "fail" || p == "-" || p == 0) ? "-" : sprintf("%.1fx", q / p)
        printf "%-30s %10s %18s  %-26s %10s %8s\n", op, q, per, peer, p, ratio
    }'
}

# --- qel tree: folders of files with one version each -----------------------
if want tree; then
    # Every file shows three nodes (the file, its history, version 1).
    for nodes in $tree_sizes; do
        files=$((nodes / 3))
        per_folder=100
        awk -v files="$files" -v per="$per_folder" 'BEGIN {
            print "user alice admin=1"
            print "project Tree"
            for (i = 0; i < files; i++) {
                if (i % per == 0) printf "  folder d%d\n", i / per
                printf "    file f%d.txt\n      version 1 user=alice time=1700000000 content=\"file %d\"\n", i, i
            }
        }' >"$work/tree.fixture"
        roots tree "$work/tree.fixture"
        shown=$("$qel" tree /Workspace/Tree | wc -l)
        q=$(measure "'$qel' tree /Workspace/Tree" "")
        p=-
        if [ "$sqlite_ok" = 1 ]; then
            # The same rows: every item below the project with its check-outs and versions.
            sql="WITH RECURSIVE t(id, depth) AS (SELECT id, 0 FROM items WHERE name = 'Tree' AND parent = 0 AND deleted = 0
                 UNION ALL SELECT i.id, t.depth + 1 FROM items i JOIN t ON i.parent = t.id WHERE i.deleted = 0)
                 SELECT t.depth, i.name, i.kind, i.type_path, c.user, v.number, v.user, v.time
                 FROM t JOIN items i ON i.id = t.id LEFT JOIN checkouts c ON c.item = t.id
                 LEFT JOIN versions v ON v.item = t.id ORDER BY t.depth"
            p=$(measure "sqlite3 '$QEL_SERVER_ROOT/local/server.db' \"$sql\"" "")
        fi
        row "tree, $shown nodes" "$shown" node "$q" "sqlite3 (the same rows)" "$p"
    done
fi

# A project of $2 files of about 200 bytes in folders of 100, as fixture $1.
small_files_fixture() {
    awk -v files="$2" -v project="$3" 'BEGIN {
        print "user alice admin=1"
        print "project " project
        line = "some text of a working copy, as long as a short source file line or two would be;"
        for (i = 0; i < files; i++) {
            if (i % 100 == 0) printf "  folder d%d\n", i / 100
            printf "    file f%d.txt\n      version 1 user=alice time=1700000000 content=\"%d %s %s\"\n", i, i, line, line
        }
    }' >"$1"
}

# A git repository at $1 holding a copy of the folder $2, committed.
git_copy() {
    rm -rf "$1"
    cp -r "$2" "$1"
    chmod -R u+w "$1"
    git -C "$1" init -q
    git -C "$1" add -A
    git -C "$1" commit -q -m "the same files"
}

# --- qel status of unchanged working copies ---------------------------------
if want status; then
    small_files_fixture "$work/status.fixture" "$status_files" Status
    roots status "$work/status.fixture"
    "$qel" latest -r /Workspace/Status >/dev/null
    q=$(measure "'$qel' status /Workspace/Status" "")
    p=-
    if [ "$git_ok" = 1 ]; then
        git_copy "$work/status/git" "$(copies Status)"
        p=$(measure "git -C '$work/status/git' status" "")
    fi
    row "status, $status_files files" "$status_files" file "$q" "git status" "$p"
fi

# --- no-op get-latest against a no-op pull ----------------------------------
if want latest; then
    small_files_fixture "$work/latest.fixture" "$latest_files" Latest
    roots latest "$work/latest.fixture"
    "$qel" latest -r /Workspace/Latest >/dev/null
    q=$(measure "'$qel' latest -r /Workspace/Latest" "")
    p=-
    if [ "$git_ok" = 1 ]; then
        git_copy "$work/latest/source" "$(copies Latest)"
        git clone -q --bare "$work/latest/source" "$work/latest/remote.git"
        git clone -q "$work/latest/remote.git" "$work/latest/clone"
        p=$(measure "git -C '$work/latest/clone' pull -q" "")
    fi
    row "no-op latest -r, $latest_files files" "$latest_files" file "$q" "no-op git pull" "$p"
fi

# --- import of a tree of files against git add and commit -------------------
if want import; then
    # Text-like bytes that compress about as source and documents do.
    import_data="$work/import/data"
    mkdir -p "$import_data"
    head -c $((import_mb * 3 * 1024 * 1024 / 4)) /dev/urandom | base64 -w 76 >"$work/import/all"
    (cd "$import_data" && split -n "l/$import_files" -a 5 -d --additional-suffix=.txt "$work/import/all" part)
    rm "$work/import/all"
    printf 'user alice admin=1\nproject Import\n' >"$work/import.fixture"
    # Every run imports into a fresh store (the same paths: hyperfine runs the
    # preparation in a shell of its own).
    import_prepare() { roots import "$work/import.fixture"; }
    export -f roots import_prepare
    export work qel qel_service
    import_prepare
    q=$(measure "'$qel' import /Workspace/Import '$import_data'/*.txt" "import_prepare")
    p=-
    if [ "$git_ok" = 1 ]; then
        git_prepare="rm -rf '$import_data/.git' && git -C '$import_data' init -q && git -C '$import_data' config core.fsync all"
        p=$(measure "git -C '$import_data' add -A && git -C '$import_data' commit -q -m import" "$git_prepare")
    fi
    bytes=$(du -sb --exclude=.git "$import_data" | cut -f1)
    row "import, $import_files files $((bytes / 1000000)) MB" "$import_files" file "$q" "git add+commit, fsync=all" "$p"
fi

# --- history of files with many versions ------------------------------------
if want history; then
    awk -v sizes="$history_sizes" 'BEGIN {
        print "user alice admin=1"
        print "project History"
        n = split(sizes, size, " ")
        for (s = 1; s <= n; s++) {
            printf "  file h%d.txt\n", size[s]
            for (v = 1; v <= size[s]; v++)
                printf "    version %d user=alice comment=\"change %d\" time=%d content=\"v%d\"\n", v, v, 1700000000 + v, v
        }
    }' >"$work/history.fixture"
    roots history "$work/history.fixture"
    if [ "$git_ok" = 1 ]; then
        # The same files with as many commits each, made in one stream.
        git init -q "$work/history/git"
        awk -v sizes="$history_sizes" 'BEGIN {
            n = split(sizes, size, " "); mark = 0
            for (s = 1; s <= n; s++)
                for (v = 1; v <= size[s]; v++) {
                    body = "v" v; comment = "change " v; mark++
                    printf "commit refs/heads/main\nmark :%d\ncommitter bench <bench@example.invalid> %d +0000\n", mark, 1700000000 + mark
                    printf "data %d\n%s\n", length(comment), comment
                    if (mark > 1) printf "from :%d\n", mark - 1
                    printf "M 100644 inline h%d.txt\ndata %d\n%s\n\n", size[s], length(body), body
                }
        }' | git -C "$work/history/git" fast-import --quiet
        git -C "$work/history/git" symbolic-ref HEAD refs/heads/main
    fi
    for versions in $history_sizes; do
        q=$(measure "'$qel' history /Workspace/History/h$versions.txt" "")
        p=-
        if [ "$git_ok" = 1 ]; then p=$(measure "git -C '$work/history/git' log -- h$versions.txt" ""); fi
        row "history, $versions versions" "$versions" version "$q" "git log -- file" "$p"
    done
fi


echo
echo "($mode mode; median of $runs runs; $([ "$hyperfine_ok" = 1 ] && echo hyperfine || echo "the script's own clock");" \
    "git $([ "$git_ok" = 1 ] && git --version | cut -d' ' -f3 || echo "not installed");" \
    "sqlite3 $([ "$sqlite_ok" = 1 ] && sqlite3 --version | cut -d' ' -f1 || echo "not installed"))"
