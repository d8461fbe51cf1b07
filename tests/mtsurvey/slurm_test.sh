#!/bin/sh
# mtsurvey's batch script on a real Slurm: a one-node cluster started as
# plain processes in a temporary folder (munged, slurmctld -D, slurmd -D),
# the script of mtsurvey --sbatch submitted as it is printed, and the
# outputs compared with one-by-one mtconv conversions of each station.
# Exit 77 (skipped, with the reason) where Slurm cannot start here.
#
#   slurm_test.sh MTSURVEY MTCONV EXAMPLES_DIR
set -u
mtsurvey=$1 mtconv=$2 examples=$3

skip() { echo "SKIPPED: $*"; exit 77; }
work=
ctld= slurmd= munged=
stop() {
  for p in $slurmd $ctld; do kill "$p" 2>/dev/null; done
  for p in $slurmd $ctld; do
    i=0
    while kill -0 "$p" 2>/dev/null && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
    kill -9 "$p" 2>/dev/null
  done
  [ -n "$munged" ] && kill "$munged" 2>/dev/null
  [ -n "$work" ] && rm -rf "$work"
}
trap stop EXIT
fail() {
  echo "FAILED: $*"
  for f in slurmctld.log slurmd.log munged.log; do
    [ -f "$work/$f" ] && { echo "== $f"; tail -n 30 "$work/$f"; }
  done
  exit 1
}

for p in slurmctld slurmd munged sbatch squeue scontrol; do
  command -v $p >/dev/null 2>&1 || [ -x /usr/sbin/$p ] ||
    skip "$p is not installed (Debian: apt-get install slurmctld slurmd slurm-client munge)"
done
PATH=$PATH:/usr/sbin
[ "$(id -u)" = 0 ] || skip "slurmd runs jobs as their users and must be root here"
id munge >/dev/null 2>&1 || skip "no user munge for munged"

work=$(mktemp -d /tmp/mtsurvey-slurm.XXXXXX) || fail "no temporary folder"
chmod 755 "$work"
mkdir -p "$work/munge" "$work/spool/ctld" "$work/spool/d" "$work/data"
dd if=/dev/urandom of="$work/munge/munge.key" bs=1024 count=1 2>/dev/null
chown -R munge:munge "$work/munge"
chmod 700 "$work/munge"
chmod 400 "$work/munge/munge.key"
socket=$work/munge/munge.sock
runuser -u munge -- munged --socket="$socket" --key-file="$work/munge/munge.key" \
  --pid-file="$work/munge/munged.pid" --log-file="$work/munge/munged.log" \
  --seed-file="$work/munge/munged.seed" --force ||
  skip "munged does not start here"
munged=$(cat "$work/munge/munged.pid" 2>/dev/null)

# The processors this test may give its jobs: at most 2.
cpus=$(nproc 2>/dev/null || echo 1)
[ "$cpus" -gt 2 ] && cpus=2
node=$(hostname -s)
# Ports of the test's own, away from a cluster the machine may run.
port=$((17000 + $$ % 2000))
cat > "$work/slurm.conf" <<CONF
ClusterName=mtsurvey-test
SlurmctldHost=$node
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
StateSaveLocation=$work/spool/ctld
SlurmdSpoolDir=$work/spool/d
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/affinity
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/builtin
SchedulerParameters=batch_sched_delay=0
SlurmdParameters=config_overrides
ReturnToService=2
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
NodeName=$node CPUs=$cpus State=UNKNOWN
PartitionName=test Nodes=$node Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$work/slurm.conf

slurmctld -D -f "$SLURM_CONF" >/dev/null 2>&1 &
ctld=$!
slurmd -D -f "$SLURM_CONF" >/dev/null 2>&1 &
slurmd=$!
i=0
until sinfo -h -o %T 2>/dev/null | grep -q idle; do
  i=$((i + 1))
  kill -0 $ctld 2>/dev/null || skip "slurmctld does not start here: $(tail -n 3 "$work/slurmctld.log" 2>/dev/null)"
  kill -0 $slurmd 2>/dev/null || skip "slurmd does not start here: $(tail -n 3 "$work/slurmd.log" 2>/dev/null)"
  [ $i -lt 150 ] || skip "the node does not come up within 15 s"
  sleep 0.1
done

# Five stations from the examples: all three files, one, two, none
# (failed), and the three again with other components.
d=$work/data
for s in A B C E F; do mkdir -p "$d/LEMI/$s"; done
cp "$examples"/*.TXT "$d/LEMI/A/"
cp "$examples"/*.TXT "$d/LEMI/F/"
set -- "$examples"/*.TXT
cp "$1" "$d/LEMI/B/"
cp "$1" "$2" "$d/LEMI/C/"
printf 'station,input,components,serial\nA,LEMI/A,3,1\nB,LEMI/B,0,2\nC,LEMI/C,1,3\nE,LEMI/E,,4\nF,LEMI/F,2,5\n' > "$d/sheet.csv"
root="$d/qvt root"
script=$("$mtsurvey" --sbatch --tasks 2 --cpus-per-task "$cpus" -r "$d/sheet.csv" "$root") ||
  fail "mtsurvey --sbatch: $script"
printf '%s\n' "$script" > "$d/job.sh"
job=$(cd / && sbatch --parsable "$d/job.sh") || fail "sbatch refused the script"
job=${job%%;*}

# Both tasks end within 40 s.
i=0
while squeue -h -j "$job" 2>/dev/null | grep -q .; do
  i=$((i + 1))
  [ $i -lt 400 ] || fail "the array job $job is not done within 40 s: $(squeue -j "$job")"
  sleep 0.1
done

status=$("$mtsurvey" --status "$d/sheet.csv" "$root")
expected="A: done
B: done
C: done
E: failed: no logger files in $d/LEMI/E/
F: done
5 stations: 4 done, 1 failed, 0 not started"
[ "$status" = "$expected" ] || fail "mtsurvey --status says
$status
where it should say
$expected
task logs: $(cat "$root"/mtsurvey-*.log)"
ls "$root"/mtsurvey-"$job"_0.log "$root"/mtsurvey-"$job"_1.log >/dev/null ||
  fail "no log of each task under OUTPUT_ROOT"

# Each station's data sets, byte for byte those of mtconv on its own.
for row in A:3 B:0 C:1 F:2; do
  s=${row%:*} c=${row#*:}
  mkdir -p "$d/ref/$s"
  "$mtconv" -r --sheet "$d/sheet.csv" "$d/LEMI/$s/" "$d/ref/$s/" "$s" "$c" >/dev/null 2>&1 ||
    fail "mtconv on station $s"
  for f in "$d/ref/$s"/*; do
    cmp -s "$f" "$root/$s/${f##*/}" || fail "$root/$s/${f##*/} differs from mtconv's"
  done
  n=$(ls "$root/$s" | grep -v -e '^mtconv.log$' -e '^report.json$' | wc -l)
  [ "$n" = "$(ls "$d/ref/$s" | wc -l)" ] || fail "station $s has other files than mtconv's"
done
echo "the array job $job converted the sheet as mtconv does"
