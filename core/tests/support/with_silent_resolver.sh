#!/bin/sh
# Runs a command with a private resolv.conf whose only name server never answers: an
# address on the loopback network (picked from this shell's process id, so that two
# runs side by side do not meet), where the test's SilentResolver swallows every query.
# Lookups may wait for it long: 30 s a try, 4 tries. /etc/hosts and nsswitch.conf are
# private too (localhost only; files, then DNS). Meant to run inside a mount namespace of
# its own (unshare --mount --propagation private), so nothing of the machine changes.
#   with_silent_resolver.sh COMMAND [ARGS...]
set -eu
dir=$(mktemp -d)
address="127.$(($$ % 250 + 1)).$(($$ / 250 % 250 + 1)).53"
printf 'nameserver %s\noptions timeout:30 attempts:4\n' "$address" >"$dir/resolv.conf"
printf '127.0.0.1 localhost\n' >"$dir/hosts"
printf 'hosts: files dns\n' >"$dir/nsswitch.conf"
for f in resolv.conf hosts nsswitch.conf; do
  mount --bind "$dir/$f" "/etc/$f"
done
set +e
CORVANE_SILENT_RESOLVER=$address "$@"
rc=$?
umount /etc/resolv.conf /etc/hosts /etc/nsswitch.conf
rm -rf "$dir"
exit $rc
