#!/usr/bin/env bash
# Runs a command while this machine has a network share that does not
# answer, as a desktop does when its NAS sleeps: the tests' stalling file
# system mounted the way GVfs mounts (type fuse.gvfsd-fuse), its root
# listing one "smb-share:server=nas,share=dead" folder whose look-ups hang.
# Optionally on two processor cores kept busy, as on a small loaded machine.
#
#   scripts/with-dead-share.sh [--busy-cores 0,1] <build folder> <command...>
#
# For instance, the tests that meet mounts and the Editor:
#   scripts/with-dead-share.sh --busy-cores 0,1 build -- \
#     bash -c 'cd build && dbus-run-session -- ctest -R "tst_editor|tst_additems|tst_e2e_|tst_volumemonitor|tst_appimage" --timeout 300'
#
# The mount and the busy processes end with the command (or an interrupt).
set -euo pipefail

cores=""
if [ "${1:-}" = "--busy-cores" ]; then
  cores=$2
  shift 2
fi
if [ $# -lt 2 ]; then
  echo "usage: $0 [--busy-cores LIST] <build folder> [--] <command...>" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
shift
[ "${1:-}" = "--" ] && shift
stallfs=$build/tests/velmora_stallfs
if [ ! -x "$stallfs" ]; then
  echo "$stallfs is not built (it needs libfuse3-dev)" >&2
  exit 1
fi

where=$(mktemp -d "${TMPDIR:-/tmp}/velmora-dead-share-XXXXXX")
pids=()
finish() {
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  # The file system's own watcher unmounts it once it is gone; this is in case.
  fusermount3 -uz "$where/gvfs" 2>/dev/null || true
  rmdir "$where/gvfs" "$where" 2>/dev/null || true
}
trap finish EXIT
trap 'exit 130' INT TERM

mkdir "$where/gvfs"
# Stalls for ever; ends when this script does (its standard input closes).
exec {keep}> >("$stallfs" "$where/gvfs" -1 --gvfs --end-with-input -o max_threads=64)
pids+=($!)
for _ in $(seq 100); do
  grep -q " $where/gvfs .* fuse.gvfsd-fuse " /proc/self/mountinfo && break
  sleep 0.1
done
if ! grep -q " $where/gvfs .* fuse.gvfsd-fuse " /proc/self/mountinfo; then
  echo "the stalled GVfs-type mount did not come up at $where/gvfs" >&2
  exit 1
fi
echo "A share that does not answer: $where/gvfs/smb-share:server=nas,share=dead (type fuse.gvfsd-fuse)" >&2

if [ -n "$cores" ]; then
  IFS=, read -ra list <<<"$cores"
  for core in "${list[@]}"; do
    taskset -c "$core" sh -c 'while :; do :; done' &
    pids+=($!)
  done
  echo "Cores $cores kept busy; the command runs on them only" >&2
  set +e
  taskset -c "$cores" "$@" {keep}>&-
  status=$?
  set -e
  exit $status
fi
set +e
"$@" {keep}>&-
status=$?
set -e
exit $status
