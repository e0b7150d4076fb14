#!/usr/bin/env bash
# Publishing to object storage, against a local S3 API server (s3rver) on 127.0.0.1:
#   the first publish of the 50-file tree of scripts/bench-cli.sh (about 16 MiB) and of 10,000
#   tiny files, side by side with boto3 uploading the same archive files at the same
#   parallelism (goal: korvane-cli no slower); then a publish of the unchanged project, which
#   must send nothing but listing requests and one GET of the record. korvane-cli verifies
#   what it uploads, which boto3 does not: its uploads alone are the publish less a dry run.
# Usage: scripts/bench-s3.sh [path of korvane-cli]   JOBS=8 FILES=10000 RUNS=3
# Timing figures only mean something on an idle machine: quote `uptime` beside them.
set -euo pipefail
cd "$(dirname "$0")/.."
CLI=${1:-build/korvane-cli}
[ -x "$CLI" ] || { echo "no korvane-cli at $CLI (build it first)" >&2; exit 2; }
CLI=$(realpath "$CLI")
S3RVER=${KORVANE_S3RVER:-/opt/korvane-test/s3rver/node_modules/.bin/s3rver}
[ -x "$S3RVER" ] || { echo "no s3rver at $S3RVER (scripts/install-deps.sh)" >&2; exit 2; }
JOBS=${JOBS:-8}
FILES=${FILES:-10000}
RUNS=${RUNS:-3}
CHECK=$(realpath tests/publish/s3_check.py)

WORK=$(mktemp -d "${TMPDIR:-/tmp}/korvane-bench-s3.XXXXXX")
S3_PID=""
trap '[ -n "$S3_PID" ] && kill "$S3_PID" 2>/dev/null; rm -rf "$WORK"' EXIT

PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$WORK/data"
# s3rver's continuation tokens use DES, which Node's OpenSSL 3 keeps as legacy.
NODE_OPTIONS=--openssl-legacy-provider "$S3RVER" -d "$WORK/data" -a 127.0.0.1 -p "$PORT" \
  --configure-bucket games -s >/dev/null &
S3_PID=$!
for _ in $(seq 100); do curl -fs "http://127.0.0.1:$PORT/" >/dev/null 2>&1 && break; sleep 0.1; done
ENDPOINT=http://127.0.0.1:$PORT
export AWS_ACCESS_KEY_ID=S3RVER AWS_SECRET_ACCESS_KEY=S3RVER AWS_REGION=us-east-1

. scripts/bench-trees.sh


secs() { python3 -c 'import time; print(time.monotonic())'; }
elapsed() { awk "BEGIN{printf \"%.2f\", $2 - $1}"; }

less() { awk "BEGIN{exit !($1 < $2)}"; }

# Best wall time of RUNS first publishes (each to a fresh prefix; the whole command, which
# also verifies the project) and of RUNS boto3 uploads of the same files (the whole process,
# and its transfers alone without Python's start-up).
compare() {
  local name=$1 project=$2 best_k="" best_b="" best_bt="" t0 t1 t bt
  for r in $(seq "$RUNS"); do
    t0=$(secs)
    "$CLI" publish "$project" "s3://games/$name-k$r/" --endpoint "$ENDPOINT" --jobs "$JOBS" -q
    t1=$(secs); t=$(elapsed "$t0" "$t1")
    if [ -z "$best_k" ] || less "$t" "$best_k"; then best_k=$t; fi
    t0=$(secs)
    bt=$(/usr/bin/python3 "$CHECK" "$ENDPOINT" games "$name-b$r/" upload "$project" "$JOBS")
    t1=$(secs); t=$(elapsed "$t0" "$t1")
    if [ -z "$best_b" ] || less "$t" "$best_b"; then best_b=$t; fi
    if [ -z "$best_bt" ] || less "$bt" "$best_bt"; then best_bt=$bt; fi
  done
  # What the publish does before its first upload (verify the project, list the bucket):
  # the best dry run, so that the uploads alone can be set beside boto3's transfers.
  local best_d=""
  for r in $(seq "$RUNS"); do
    t0=$(secs)
    "$CLI" publish "$project" "s3://games/$name-d/" --endpoint "$ENDPOINT" --jobs "$JOBS" -q -n
    t1=$(secs); t=$(elapsed "$t0" "$t1")
    if [ -z "$best_d" ] || less "$t" "$best_d"; then best_d=$t; fi
  done
  local files up
  up=$(awk "BEGIN{printf \"%.2f\", $best_k - $best_d}")
  files=$(find "$project" -type f -not -name '.*' | wc -l)
  echo "$name: $files files, $(du -sb --exclude='.*' "$project" | cut -f1) bytes, --jobs $JOBS:" \
    "korvane-cli ${best_k}s; boto3 ${best_b}s (transfers alone ${best_bt}s);" \
    "ratio korvane/boto3 $(awk "BEGIN{printf \"%.2f\", $best_k / $best_b}")" \
    "(against the transfers alone $(awk "BEGIN{printf \"%.2f\", $best_k / $best_bt}"));" \
    "korvane-cli's uploads alone ${up}s (the publish less its dry run ${best_d}s, which" \
    "verifies the project), ratio to boto3's transfers $(awk "BEGIN{printf \"%.2f\", $up / $best_bt}")"
}

make_mixed "$WORK/mixed"
"$CLI" new "$WORK/mixed" "$WORK/pm" --quiet
make_tiny "$WORK/tiny" "$FILES"
"$CLI" new "$WORK/tiny" "$WORK/pt" --quiet

echo "load before: $(uptime)"
compare mixed "$WORK/pm"
compare tiny "$WORK/pt"

# Unchanged: only the listing and the record go out.
"$CLI" publish "$WORK/pt" "s3://games/tiny-k1/" --endpoint "$ENDPOINT" --jobs "$JOBS" --json \
  > "$WORK/unchanged.json"
python3 - "$WORK/unchanged.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["requests"]
others = {k: v for k, v in r.items() if k not in ("list", "retries") and v}
record = others.pop("get", 0) if others.get("get") == 1 else 0  # says what has come due
print("unchanged tiny publish: %d listing requests, %d GET of the record, other requests: %s"
      % (r["list"], record, others or "none"))
sys.exit(1 if others else 0)
PY
best_u=""
for r in $(seq "$RUNS"); do
  t0=$(secs)
  "$CLI" publish "$WORK/pt" "s3://games/tiny-k1/" --endpoint "$ENDPOINT" --jobs "$JOBS" -q
  t1=$(secs); t=$(elapsed "$t0" "$t1")
  if [ -z "$best_u" ] || less "$t" "$best_u"; then best_u=$t; fi
done
echo "unchanged tiny publish: ${best_u}s"
echo "load after: $(uptime)"
