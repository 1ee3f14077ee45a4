#!/bin/sh
# Copies what wyn-publish wrote in SITE to the folder a server serves (TARGET: a local folder or
# rsync's HOST:PATH), so that a player who updates meanwhile never sees a release whose files
# are not all there:
#   1. every new or changed file, except the release's own small files, each put in place at
#      the end of the pass (--delay-updates); nothing is removed;
#   2. the manifest, the patch index, the signature and the key lists; then ver, last: a
#      launcher that reads the new release text finds the rest in place;
#   3. only then, what the new release no longer has (nothing is written in this pass).
# Times are compared to the nanosecond (--modify-window=-1, rsync 3.1.3 or later at the
# receiving end), so that a file republished within the same second is never taken for the
# one served; the small files are compared by content. The publisher's history
# (.wyn-history/) stays where you publish.
# Usage: sync-rsync.sh SITE TARGET [more rsync options, such as --bwlimit=KBPS]
set -eu
[ $# -ge 2 ] || { echo "usage: $0 SITE TARGET [rsync options]" >&2; exit 64; }
site=${1%/}/ target=${2%/}/
shift 2
own="--exclude=/run_dest/ver --exclude=/run_dest/VerComp.dat --exclude=/run_dest/VerPatch.dat --exclude=/run_dest/release.*"
# shellcheck disable=SC2086
rsync -a --modify-window=-1 --delay-updates "$@" --exclude=/.wyn-history/ $own "$site" "$target"
rsync -a --checksum "$@" --include=/run_dest/ --include=/run_dest/VerComp.dat --include=/run_dest/VerPatch.dat \
      --include='/run_dest/release.*' --exclude='*' "$site" "$target"
rsync -a --checksum "$@" --include=/run_dest/ --include=/run_dest/ver --exclude='*' "$site" "$target"
rsync -a --delete --existing --ignore-existing "$@" --exclude=/.wyn-history/ "$site" "$target"
