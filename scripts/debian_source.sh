#!/usr/bin/env bash
# Unpacks the Debian source package PACKAGE into DIR, once, and prints the
# folder of its unpacked tree.  For the libraries that Debian has for Linux
# but not for mingw: the Windows configuration builds them from the very
# source Debian builds its own packages from.
#
#   bash scripts/debian_source.sh PACKAGE DIR
#
# A tree unpacked before (DIR/PACKAGE.tree names it) is used again without a
# look at the network.  Otherwise the machine's own package sources are
# turned into source entries (deb-src, in a file of this project's beside
# them) when they have none, and `apt-get source` fetches and unpacks the
# package.  Everything but those entries is written inside DIR.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: debian_source.sh PACKAGE DIR" >&2
  exit 2
fi
package=$1
dir=$2
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
stamp=$dir/$package.tree

if [ -f "$stamp" ] && [ -d "$(cat "$stamp")" ]; then
  cat "$stamp"
  exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo -n)
fi

apt_options=(-q -o Dpkg::Use-Pty=0 -o DPkg::Lock::Timeout=600)
log=$dir/$package.log
: >"$log"

fail() {
  echo "debian_source: $1; the end of $log:" >&2
  tail -n 20 "$log" >&2
  exit 1
}

# The source entries: one deb-src for every deb entry the machine has, in
# the deb822 files and in the one-line lists alike.
source_entries=/etc/apt/sources.list.d/sdb-debian-source.sources
has_source_entries() {
  grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/
}
if ! has_source_entries; then
  entries=$(mktemp "$dir/entries.XXXXXX")
  for list in /etc/apt/sources.list.d/*.sources; do
    [ -f "$list" ] || continue
    sed -E 's/^Types:.*/Types: deb-src/' "$list" >>"$entries"
    echo >>"$entries"
  done
  if [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed -E 's/^deb /deb-src /' |
      while read -r _ uri suite components; do
        printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n\n' \
          "$uri" "$suite" "$components"
      done >>"$entries" || true
  fi
  [ -s "$entries" ] || { rm -f "$entries"; fail "the machine has no package sources to fetch source from"; }
  "${as_root[@]}" install -m 644 "$entries" "$source_entries" >>"$log" 2>&1 ||
    { rm -f "$entries"; fail "cannot add the source entries (not root and no sudo)"; }
  rm -f "$entries"
  "${as_root[@]}" apt-get "${apt_options[@]}" update >>"$log" 2>&1 || fail "apt-get update failed"
fi

command -v dpkg-source >/dev/null 2>&1 || fail "dpkg-source is missing (Debian's dpkg-dev); scripts/setup.sh installs it"

# apt-get source unpacks into the current folder; a folder of its own keeps
# the tree apart from whatever else DIR holds.
work=$dir/$package
rm -rf "$work"
mkdir -p "$work"
if ! (cd "$work" && apt-get "${apt_options[@]}" source "$package" >>"$log" 2>&1); then
  "${as_root[@]}" apt-get "${apt_options[@]}" update >>"$log" 2>&1 || true
  (cd "$work" && apt-get "${apt_options[@]}" source "$package" >>"$log" 2>&1) ||
    fail "apt-get source $package failed"
fi

tree=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
[ -n "$tree" ] || fail "apt-get source $package unpacked no tree"
echo "$tree" >"$stamp"
echo "$tree"
