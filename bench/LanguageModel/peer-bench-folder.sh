# Sourced by the comparison scripts: sets `peer` to the peer-bench folder (PEER_BENCH, else
# ../shared/tools/peer-bench beside the source tree `root`) and runs its setup (idempotent).
peer=${PEER_BENCH:-}
for candidate in "$root/../shared/tools/peer-bench" "$root/../../shared/tools/peer-bench"; do
  [ -n "$peer" ] || { [ -d "$candidate" ] && peer=$candidate; } || true
done
[ -n "$peer" ] && [ -x "$peer/setup.sh" ] || { echo "peer-bench not found; set PEER_BENCH" >&2; exit 1; }
"$peer/setup.sh" >/dev/null
