#!/usr/bin/env bash
# Runs a command against a throw-away one-machine Slurm cluster: munged, slurmctld and slurmd
# in a temporary folder with their own socket, ports and slurm.conf; no systemd, nothing
# written outside that folder. The command sees SLURM_CONF, so sbatch, squeue and friends
# reach this cluster. Every daemon this script started, and every job process they left,
# is stopped by PID at the end, however the script ends.
#
# Usage: scripts/slurm-local.sh COMMAND [ARG...]
# Exit: the command's status; 77 when Slurm or munge is not installed or we are not root;
#       75 when the cluster did not come up (logs on standard error).
# SLURM_LOCAL_KEEP=1 keeps the folder (configuration and logs) for a look afterwards.
# Debian packages: slurmctld slurmd slurm-client munge (scripts/install-deps.sh).
set -euo pipefail

say() { echo "slurm-local: $*" >&2; }
[ $# -gt 0 ] || { say "usage: $0 COMMAND [ARG...]"; exit 2; }
for tool in munged mungekey slurmctld slurmd sbatch sinfo squeue scancel; do
  command -v "$tool" >/dev/null || { say "$tool is not installed"; exit 77; }
done
# The daemons run jobs as their users, which needs root.
[ "$(id -u)" -eq 0 ] || { say "needs root"; exit 77; }

ROOT=$(mktemp -d "${TMPDIR:-/tmp}/slurm-local.XXXXXX")
# munged refuses a socket below a folder that others cannot search.
chmod 755 "$ROOT"
mkdir -m 700 "$ROOT/munge"
mkdir -m 755 "$ROOT/run"
mkdir -p "$ROOT/etc" "$ROOT/state" "$ROOT/spool" "$ROOT/log"
export SLURM_CONF=$ROOT/etc/slurm.conf
SOCKET=$ROOT/run/munge.sock
NODE=$(hostname -s)
daemons=()
command_pid=""

running() { [ -n "$1" ] && kill -0 "$1" 2>/dev/null; }

# TERM, up to 10 s of grace, then KILL; our own children are reaped.
stop() {
  local pid left tries=100
  for pid in "$@"; do running "$pid" && kill -TERM "$pid" 2>/dev/null; done
  while [ $tries -gt 0 ]; do
    left=()
    for pid in "$@"; do running "$pid" && left+=("$pid"); done
    [ ${#left[@]} -eq 0 ] && break
    sleep 0.1
    tries=$((tries - 1))
  done
  for pid in "${left[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  for pid in "$@"; do wait "$pid" 2>/dev/null; done
  return 0
}

# slurmstepd and job processes detach from us; they carry our SLURM_CONF in their
# environment. Read with bash alone, so that no helper of ours shows up.
strays() {
  local dir pid vars var
  for dir in /proc/[0-9]*; do
    pid=${dir#/proc/}
    [ "$pid" = $$ ] && continue
    mapfile -d '' vars 2>/dev/null <"$dir/environ" || continue
    for var in "${vars[@]}"; do
      if [ "$var" = "SLURM_CONF=$SLURM_CONF" ]; then echo "$pid"; break; fi
    done
  done
}

logs() {
  local file
  for file in "$ROOT"/log/*; do
    [ -s "$file" ] && { echo "--- $file" >&2; tail -n 20 "$file" >&2; }
  done
  return 0
}

finish() {
  local status=$?
  set +e
  trap - EXIT INT TERM
  cd /
  stop $command_pid
  if [ ${#daemons[@]} -gt 1 ] && running "${daemons[1]}"; then
    scancel --quiet --user=root 2>/dev/null
    for _ in $(seq 50); do [ -z "$(squeue -h 2>/dev/null)" ] && break; sleep 0.2; done
  fi
  # The Slurm daemons first, then what their jobs left, then munged, which they all need.
  stop "${daemons[@]:1}"
  # shellcheck disable=SC2046
  stop $(strays)
  stop "${daemons[@]:0:1}"
  if [ "${SLURM_LOCAL_KEEP:-0}" = 1 ]; then say "kept $ROOT"; else rm -rf "$ROOT"; fi
  exit "$status"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

cannot_start() { say "$*"; logs; exit 75; }

# A port nobody answers on; the second must differ from the first.
free_port() {
  local port
  for _ in $(seq 50); do
    port=$((20000 + RANDOM % 30000))
    [ "$port" != "${1:-}" ] && ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && {
      echo "$port"
      return
    }
  done
  cannot_start "no free port"
}
CONTROL_PORT=$(free_port)
NODE_PORT=$(free_port "$CONTROL_PORT")

mungekey --create --keyfile="$ROOT/munge/munge.key"
# In the foreground (behind &), so that $! is the daemon itself.
munged --foreground --socket="$SOCKET" --key-file="$ROOT/munge/munge.key" \
  --pid-file="$ROOT/run/munged.pid" --seed-file="$ROOT/munge/munged.seed" \
  --log-file="$ROOT/log/munged.log" >"$ROOT/log/munged.out" 2>&1 &
daemons+=($!)
for _ in $(seq 50); do
  [ -S "$SOCKET" ] && break
  running "${daemons[0]}" || cannot_start "munged stopped"
  sleep 0.1
done
[ -S "$SOCKET" ] || cannot_start "munged made no socket"

# The node as slurmd sees it; any other layout would drain it.
LAYOUT=$(slurmd -C | head -n 1 | grep -o 'CPUs=.*ThreadsPerCore=[0-9]*' || true)
[ -n "$LAYOUT" ] || cannot_start "slurmd -C gave no CPU layout"
# Less memory than the machine has, or the node is drained as too small.
MEMORY=$(awk '/^MemTotal:/ { print int($2 / 2048) }' /proc/meminfo)
touch "$ROOT/etc/plugstack.conf"
cat >"$SLURM_CONF" <<EOF
ClusterName=korvane
SlurmctldHost=$NODE(127.0.0.1)
SlurmctldPort=$CONTROL_PORT
SlurmdPort=$NODE_PORT
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$SOCKET
StateSaveLocation=$ROOT/state
SlurmdSpoolDir=$ROOT/spool
SlurmctldPidFile=$ROOT/run/slurmctld.pid
SlurmdPidFile=$ROOT/run/slurmd.pid
SlurmctldLogFile=$ROOT/log/slurmctld.log
SlurmdLogFile=$ROOT/log/slurmd.log
PlugStackConfig=$ROOT/etc/plugstack.conf
# No cgroups here: plain process tracking, no task binding, no accounting.
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/backfill
MpiDefault=none
MailProg=/bin/true
ReturnToService=2
InactiveLimit=0
KillWait=5
NodeName=$NODE NodeAddr=127.0.0.1 $LAYOUT RealMemory=$MEMORY State=UNKNOWN
PartitionName=local Nodes=$NODE Default=YES MaxTime=INFINITE State=UP
EOF

slurmctld -D -c -f "$SLURM_CONF" >"$ROOT/log/slurmctld.out" 2>&1 &
daemons+=($!)
slurmd -D -N "$NODE" -f "$SLURM_CONF" >"$ROOT/log/slurmd.out" 2>&1 &
daemons+=($!)

state=""
for _ in $(seq 120); do
  running "${daemons[1]}" || cannot_start "slurmctld stopped"
  running "${daemons[2]}" || cannot_start "slurmd stopped"
  state=$(sinfo -h -N -n "$NODE" -o %t 2>/dev/null || true)
  [ "$state" = idle ] && break
  sleep 0.5
done
[ "$state" = idle ] || cannot_start "the node is '$state', not idle"
say "cluster up (slurmctld port $CONTROL_PORT, slurmd port $NODE_PORT)"

# In the background and waited for, so that a signal to this script is handled at once.
set +e
"$@" &
command_pid=$!
wait "$command_pid"
status=$?
[ $status -eq 0 ] || logs
exit $status
