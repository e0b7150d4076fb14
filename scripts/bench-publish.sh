#!/usr/bin/env bash
# Publishing against what an engineer scripts by hand, side by side on the same trees:
#   M: M_FILES files, M_MB MB of a game-like mix (scripts, tables, maps half noise and half
#      zeros, already-compressed sound and textures; a few large files, many small ones);
#   T: T_FILES tiny files of 0-600 bytes in 10 folders;
#   and for each a next release with every tenth file changed.
# To a folder: korvane-cli publish (releases layout) first / next and --in-place first / next
# against rsync -a, rsync -a --link-dest (next release) and rsync -a --delay-updates (in place),
# each also followed by sync -f (one flush of DEST's file system, what korvane-cli's durability
# costs at the least). To S3 (s3rver on 127.0.0.1, started here): korvane-cli first / next /
# unchanged against aws s3 sync and rclone sync where installed, at the same parallelism.
# Every case runs RUNS times interleaved with the others (a busy machine disturbs all alike);
# the table shows medians. DEST is a fresh folder (or prefix) for every run of every tool.
# Usage: scripts/bench-publish.sh [path of korvane-cli]   BIN=path works as well
#   RUNS=3 JOBS=8 M_FILES=300 M_MB=80 T_FILES=10000 FOLDER=1 S3=1 (0 leaves a table out)
#   AWS_CLI=path RCLONE=path (default: the ones in PATH; a missing one is left out)
#   SMALL=1: a quick run to try the script (M_FILES=60 M_MB=8 T_FILES=1000 RUNS=1)
# Timing figures only mean something on an idle machine: the load average is printed with them.
set -euo pipefail
cd "$(dirname "$0")/.."
CLI=${BIN:-${1:-build/korvane-cli}}
[ -x "$CLI" ] || { echo "no korvane-cli at $CLI (build it first)" >&2; exit 2; }
CLI=$(realpath "$CLI")
command -v rsync >/dev/null || { echo "needs rsync (Debian package rsync)" >&2; exit 2; }
if [ "${SMALL:-0}" != 0 ]; then
  : "${M_FILES:=60}" "${M_MB:=8}" "${T_FILES:=1000}" "${RUNS:=1}"
fi
M_FILES=${M_FILES:-300}
M_MB=${M_MB:-80}
T_FILES=${T_FILES:-10000}
RUNS=${RUNS:-3}
JOBS=${JOBS:-8}
FOLDER=${FOLDER:-1}
S3=${S3:-1}
S3RVER=${KORVANE_S3RVER:-/opt/korvane-test/s3rver/node_modules/.bin/s3rver}

WORK=$(mktemp -d "${TMPDIR:-/tmp}/korvane-bench-publish.XXXXXX")
S3_PID=""
trap '[ -n "$S3_PID" ] && kill "$S3_PID" 2>/dev/null; rm -rf "$WORK"' EXIT
mkdir -p "$WORK/times"

. scripts/bench-trees.sh

# make_game DIR COUNT MB: COUNT files of MB megabytes in all, the same bytes on every run.
make_game() {
  /usr/bin/python3 - "$@" <<'PY'
import os, random, sys
root, count, total = sys.argv[1], int(sys.argv[2]), int(float(sys.argv[3]) * 1000 * 1000)
rng = random.Random(4242)
# Sizes: a long tail, as in a game (a few large packs, many small scripts and tables).
weights = [rng.paretovariate(1.2) for _ in range(count)]
scale = total / sum(weights)
words = b"alpha beta gamma delta update patch client file index table value mesh sound".split()
for i, w in enumerate(weights):
    size = max(1, int(w * scale))
    kind = i % 4
    folder = os.path.join(root, ("data", "maps", "sound", "scripts")[kind], "d%d" % (i % 7))
    os.makedirs(folder, exist_ok=True)
    if kind == 0:    # tables: structured, compresses well
        row = b"".join(rng.choice(words) + b"\t%d\t" % rng.randrange(1 << 16) for _ in range(8))
        data = (row + b"\n") * (size // (len(row) + 1) + 1)
    elif kind == 1:  # maps: half noise, half runs
        noise = rng.randbytes(size // 2)
        data = noise + bytes(size - len(noise))
    elif kind == 2:  # sound, textures: already compressed, does not shrink
        data = rng.randbytes(size)
    else:            # scripts: text
        data = b" ".join(rng.choice(words) for _ in range(size // 5 + 1))
    with open(os.path.join(folder, "f%04d.bin" % i), "wb") as f:
        f.write(data[:size])
PY
}

# change_tenth SRC DST: DST is a copy of SRC with every tenth file (by name) rewritten at the
# same size, as a next release of a game changes some of its files.
change_tenth() {
  cp -a "$1" "$2"
  (cd "$2" && find . -type f | sort | awk 'NR % 10 == 1') | /usr/bin/python3 -c 'import sys
for name in sys.stdin.read().splitlines():
    p = sys.argv[1] + "/" + name
    d = bytearray(open(p, "rb").read())
    for i in range(0, len(d), 97):
        d[i] ^= 0x5a
    open(p, "wb").write(d)' "$2"
}

# project IN PROJECT [PREVIOUS]: builds PROJECT from IN, as the next build of PREVIOUS when
# given (its unchanged archives kept as they are).
project() {
  if [ -n "${3:-}" ]; then
    cp -a "$3" "$2"
    "$CLI" sync "$2" "$1" --quiet
  else
    "$CLI" new "$1" "$2" --quiet
  fi
}

echo "making the trees in $WORK"
make_game "$WORK/m1" "$M_FILES" "$M_MB"
change_tenth "$WORK/m1" "$WORK/m2"
make_tiny "$WORK/t1" "$T_FILES"
change_tenth "$WORK/t1" "$WORK/t2"
for tree in m t; do
  project "$WORK/${tree}1" "$WORK/p${tree}1"
  project "$WORK/${tree}2" "$WORK/p${tree}2" "$WORK/p${tree}1"
done
# What rsync, aws and rclone copy: the patch set, without the project's own hidden files.
for p in pm1 pm2 pt1 pt2; do
  mkdir -p "$WORK/set/$p"
  rsync -a --exclude='.*' "$WORK/$p/" "$WORK/set/$p/"
done
describe() {
  echo "$(find "$WORK/set/$1" -type f | wc -l) archives, $(du -sb "$WORK/set/$1" | cut -f1) bytes"
}
echo "M: $M_FILES files, $(du -sb "$WORK/m1" | cut -f1) bytes -> $(describe pm1)"
echo "T: $T_FILES files, $(du -sb "$WORK/t1" | cut -f1) bytes -> $(describe pt1)"
echo "next release: every tenth file changed at the same size"
echo "runs: $RUNS (medians), korvane-cli: $CLI, $(rsync --version | head -1 | tr -s ' ' | cut -d' ' -f1,3)"

# timed NAME COMMAND...: appends the wall seconds of COMMAND to times/NAME. Nobody pays for
# another's writes: the runs start with the trees written back, and each DEST is removed
# before the next tool runs (what it had not written back goes with it). A flush of the whole
# machine before each command would wait for the other users of a shared one.
timed() {
  local name=$1 t0 t1
  shift
  t0=$EPOCHREALTIME
  "$@" >"$WORK/out" 2>&1 || { echo "failed: $*" >&2; cat "$WORK/out" >&2; exit 1; }
  t1=$EPOCHREALTIME
  awk "BEGIN{printf \"%.3f\n\", $t1 - $t0}" >>"$WORK/times/$name"
}
median() {
  [ -s "$WORK/times/$1" ] || { echo "-"; return; }
  sort -g "$WORK/times/$1" |
    awk '{v[NR] = $1} END {printf "%.2f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
ratio() {
  local a b
  a=$(median "$1"); b=$(median "$2")
  if [ "$a" = - ] || [ "$b" = - ]; then echo -; else awk "BEGIN{printf \"%.1fx\", $a / ($b > 0 ? $b : 0.005)}"; fi
}
rsync_flush() { # rsync ARGS... DEST: rsync, then one flush of DEST's file system
  rsync "$@" && sync -f "${!#}"
}
load() { cut -d' ' -f1-3 /proc/loadavg; }

sync
if [ "$FOLDER" != 0 ]; then
  echo "load before the folder runs: $(load)"
  D=$WORK/dest
  for r in $(seq "$RUNS"); do
    for tree in m t; do
      p1=$WORK/p${tree}1 p2=$WORK/p${tree}2 s1=$WORK/set/p${tree}1/ s2=$WORK/set/p${tree}2/
      rm -rf "$D"
      timed k-first-$tree "$CLI" publish "$p1" "$D" -q
      timed k-next-$tree "$CLI" publish "$p2" "$D" -q
      rm -rf "$D"; mkdir -p "$D"
      timed r-first-$tree rsync -a "$s1" "$D/r1/"
      timed r-next-$tree rsync -a --link-dest="$D/r1" "$s2" "$D/r2/"
      rm -rf "$D"; mkdir -p "$D"
      timed rf-first-$tree rsync_flush -a "$s1" "$D/r1/"
      timed rf-next-$tree rsync_flush -a --link-dest="$D/r1" "$s2" "$D/r2/"
      rm -rf "$D"
      timed ki-first-$tree "$CLI" publish "$p1" "$D" --in-place -q
      timed ki-next-$tree "$CLI" publish "$p2" "$D" --in-place -q
      rm -rf "$D"
      timed ri-first-$tree rsync -a --delay-updates "$s1" "$D/"
      timed ri-next-$tree rsync -a --delay-updates "$s2" "$D/"
      rm -rf "$D"
      timed rif-first-$tree rsync_flush -a --delay-updates "$s1" "$D/"
      timed rif-next-$tree rsync_flush -a --delay-updates "$s2" "$D/"
      rm -rf "$D"
    done
  done
  echo
  echo "| to a folder | korvane-cli publish | rsync | rsync + sync -f | ratio to rsync / + sync -f |"
  echo "|---|---|---|---|---|"
  row() { # LABEL KORVANE RSYNC RSYNC_FLUSH HOW
    echo "| $1 | $(median "$2") s | \`$5\` $(median "$3") s | $(median "$4") s |" \
      "$(ratio "$2" "$3") / $(ratio "$2" "$4") |"
  }
  for tree in m t; do
    T=${tree^^}
    row "first publish, $T" k-first-$tree r-first-$tree rf-first-$tree "rsync -a"
    row "next release, $T" k-next-$tree r-next-$tree rf-next-$tree "rsync -a --link-dest"
    row "in place first, $T" ki-first-$tree ri-first-$tree rif-first-$tree "rsync -a --delay-updates"
    row "in place next, $T" ki-next-$tree ri-next-$tree rif-next-$tree "rsync -a --delay-updates"
  done
  echo
  echo "load after the folder runs: $(load)"
fi

if [ "$S3" != 0 ]; then
  [ -x "$S3RVER" ] || { echo "no s3rver at $S3RVER (scripts/install-deps.sh)" >&2; exit 2; }
  PORT=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  mkdir -p "$WORK/s3data"
  # s3rver's continuation tokens use DES, which Node's OpenSSL 3 keeps as legacy.
  NODE_OPTIONS=--openssl-legacy-provider "$S3RVER" -d "$WORK/s3data" -a 127.0.0.1 -p "$PORT" \
    --configure-bucket games -s >/dev/null &
  S3_PID=$!
  for _ in $(seq 100); do curl -fs "http://127.0.0.1:$PORT/" >/dev/null 2>&1 && break; sleep 0.1; done
  ENDPOINT=http://127.0.0.1:$PORT
  export AWS_ACCESS_KEY_ID=S3RVER AWS_SECRET_ACCESS_KEY=S3RVER AWS_REGION=us-east-1
  # Plain HTTP here; rclone cannot start with a CA bundle named for its S3 client.
  unset AWS_CA_BUNDLE
  # aws and rclone read their settings from here, not from the user's files.
  export AWS_CONFIG_FILE=$WORK/aws-config AWS_SHARED_CREDENTIALS_FILE=$WORK/aws-credentials
  printf '[default]\ns3 =\n  max_concurrent_requests = %s\n' "$JOBS" >"$AWS_CONFIG_FILE"
  : >"$AWS_SHARED_CREDENTIALS_FILE"
  export RCLONE_CONFIG=$WORK/rclone.conf RCLONE_CONFIG_BENCH_TYPE=s3
  export RCLONE_CONFIG_BENCH_PROVIDER=Other RCLONE_CONFIG_BENCH_ENDPOINT=$ENDPOINT
  export RCLONE_CONFIG_BENCH_ENV_AUTH=true RCLONE_CONFIG_BENCH_REGION=us-east-1
  : >"$RCLONE_CONFIG"
  AWS=${AWS_CLI:-$(command -v aws || true)}
  RCLONE=${RCLONE:-$(command -v rclone || true)}
  publish_json() { # OUT ARGS...: korvane-cli publish ARGS with its summary (requests) in OUT
    local out=$1
    shift
    "$CLI" publish "$@" --json >"$out"
  }
  echo "aws: $([ -n "$AWS" ] && "$AWS" --version 2>&1 | cut -d' ' -f1 || echo "not installed");" \
    "rclone: $([ -n "$RCLONE" ] && "$RCLONE" version 2>/dev/null | sed -n 1p || echo "not installed")"
  echo "load before the S3 runs: $(load)"
  for r in $(seq "$RUNS"); do
    for step in first next unchanged; do
      src=pm2; [ $step = first ] && src=pm1
      json=$WORK/k-$step-$r.json
      timed s3k-$step publish_json "$json" "$WORK/$src" "s3://games/k$r/" --endpoint "$ENDPOINT" \
        --jobs "$JOBS"
    done
    if [ -n "$AWS" ]; then
      for step in first next unchanged; do
        src=pm2; [ $step = first ] && src=pm1
        timed s3a-$step "$AWS" s3 sync "$WORK/set/$src/" "s3://games/a$r/" --endpoint-url "$ENDPOINT" \
          --delete --only-show-errors
      done
    fi
    if [ -n "$RCLONE" ]; then
      for step in first next unchanged; do
        src=pm2; [ $step = first ] && src=pm1
        timed s3r-$step "$RCLONE" sync "$WORK/set/$src/" "bench:games/r$r/" --transfers "$JOBS" \
          --checkers "$JOBS"
      done
    fi
  done
  requests() {
    /usr/bin/python3 -c 'import json, sys
r = json.load(open(sys.argv[1])).get("requests", {})
print(", ".join("%s %s" % (k, v) for k, v in r.items() if v) or "none")' "$1" 2>/dev/null || echo "?"
  }
  echo
  echo "| to S3 (s3rver, --jobs $JOBS) | korvane-cli | aws s3 sync | rclone sync |"
  echo "|---|---|---|---|"
  for step in first next unchanged; do
    label="$step publish, M"; [ $step = next ] && label="next release, M"; [ $step = unchanged ] && label="unchanged, M"
    echo "| $label | $(median s3k-$step) s ($(requests "$WORK/k-$step-$RUNS.json")) |" \
      "$([ -n "$AWS" ] && echo "$(median s3a-$step) s" || echo "not installed") |" \
      "$([ -n "$RCLONE" ] && echo "$(median s3r-$step) s" || echo "not installed") |"
  done
  echo
  echo "load after the S3 runs: $(load)"
fi
