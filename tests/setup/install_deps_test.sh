#!/usr/bin/env bash
# scripts/install-deps against stand-ins for dpkg-query, apt-get, sudo and id on a PATH of their
# own: which packages it asks apt-get for, as root or through sudo, and how it stops where it
# cannot install. Nothing is really installed or removed. Then, that make play's configure
# asks for nothing beyond the build group.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
script="$source_dir/scripts/install-deps"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

list() { bash "$script" --list "$@"; }

# The stand-ins: dpkg-query knows the packages of $work/installed; each one says on stderr
# that it ran (between the script's own lines), and apt-get fails when asked to.
stubs=$work/bin
mkdir -p "$stubs"
write_stub() {
  printf '#!%s\n%s\n' "$BASH" "$2" >"$stubs/$1"
  chmod +x "$stubs/$1"
}
write_stub dpkg-query 'mapfile -t known <"$STUB_INSTALLED"
for p in "$@"; do for k in "${known[@]}"; do [ "$p" = "$k" ] && echo "$p installed"; done; done; exit 0'
write_stub apt-get 'echo "ran: apt-get $*" >&2; exit "${STUB_APT_STATUS:-0}"'
write_stub sudo 'echo "ran: sudo $1" >&2; exec "$@"'
write_stub id 'echo "$STUB_UID"'
# The script's own lock is the real one (util-linux), where there is one; env is the real one.
if command -v flock >/dev/null; then ln -s "$(command -v flock)" "$stubs/flock"; fi
ln -s "$(command -v env)" "$stubs/env"

# name | groups | the groups installed | uid | stand-ins taken away |
# apt-get's exit code | exit code | the lines on stderr, in order (^-separated, each a substring)
cases=(
  "all installed: nothing runs|test|test|0||0|0|"
  "the build group on a build-only machine: the other groups' packages are left alone|build|build|0||0|0|"
  "only the missing package of the groups asked for|build web|build|0||0|0|installing emscripten^ran: apt-get update^ran: apt-get install -y -qq --no-install-recommends emscripten"
  "as a user: says so, then calls sudo|mp4|build|1000||0|0|installing ffmpeg with sudo^ran: sudo env^ran: apt-get update^ran: sudo env^ran: apt-get install"
  "as a user without sudo: one line, exit 1|mp4|build|1000|sudo|0|1|ffmpeg missing; installing needs root, and there is no sudo"
  "no apt-get: names the packages, exit 1 and not 127|dos|build|0|apt-get|0|1|no apt-get here: install g++-multilib nasm dosbox (their Debian names)"
  "no dpkg-query and no apt-get: every package named|build|build|0|apt-get dpkg-query|0|1|no apt-get here: install cmake g++ make pkg-config libsdl2-dev zlib1g-dev"
  "apt-get fails: one line, exit 1|mp4|build|0||100|1|installing ffmpeg^ran: apt-get update^apt-get could not install ffmpeg"
  "an unknown group|build nothing|build|0||0|2|no group \"nothing\""
)
for row in "${cases[@]}"; do
  IFS='|' read -r name groups installed uid removed apt_status want_status want_lines <<<"$row"
  failures_before=$failures
  case_dir=$work/case
  rm -rf "$case_dir"
  mkdir -p "$case_dir/bin"
  cp -P "$stubs"/* "$case_dir/bin/"
  for tool in $removed; do rm "$case_dir/bin/$tool"; done
  # shellcheck disable=SC2086
  list $installed >"$case_dir/installed"
  status=0
  # shellcheck disable=SC2086
  env -i PATH="$case_dir/bin" STUB_INSTALLED="$case_dir/installed" STUB_UID="$uid" \
    STUB_APT_STATUS="$apt_status" \
    "$BASH" "$script" $groups >"$case_dir/out" 2>"$case_dir/err" || status=$?
  [ "$status" = "$want_status" ] || fail "$name: exit code $status, not $want_status: $(cat "$case_dir/err")"
  [ -s "$case_dir/out" ] && fail "$name: wrote on stdout: $(cat "$case_dir/out")"
  if [ -z "$want_lines" ]; then
    [ -s "$case_dir/err" ] && fail "$name: said something: $(cat "$case_dir/err")"
  else
    # Each expected piece on its own line, in this order, and nothing else.
    IFS='^' read -ra pieces <<<"$want_lines"
    mapfile -t lines <"$case_dir/err"
    if [ ${#lines[@]} -ne ${#pieces[@]} ]; then
      fail "$name: ${#lines[@]} lines on stderr, not ${#pieces[@]}: $(cat "$case_dir/err")"
    else
      for i in "${!pieces[@]}"; do
        [[ "${lines[$i]}" == *"${pieces[$i]}"* ]] || fail "$name: line $((i + 1)) is \"${lines[$i]}\", not \"${pieces[$i]}\""
      done
    fi
  fi
  [ "$failures" -eq "$failures_before" ] && echo "ok   $name"
done

# The suite's group holds everything that the targets it builds need.
for group in build web mp4 dos; do
  missing=$(grep -vxF -f <(list test) <(list "$group") || true)
  [ -z "$missing" ] || fail "the test group lacks the $group group's $missing"
done

# What the build group must be enough for: make play's configure of a fresh build folder, run as
# make would run it, with gtest out of cmake's reach, builds nothing with the 32-bit compiler.
fresh=$work/fresh
configure=$(make -s -n -C "$source_dir" play BUILD="$fresh" | grep '^cmake -S' || true)
if [ -z "$configure" ]; then
  fail "make -n play shows no configure"
elif ! (cd "$source_dir" && eval "$configure" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON 2>"$work/configure.err"); then
  fail "make play's configure needs more than the build group: $(cat "$work/configure.err")"
elif grep -rlq --include=flags.make -e -m32 "$fresh"; then
  fail "make play's build folder compiles for 32 bits (the test group's g++-multilib)"
else
  echo "ok   make play's configure of a fresh folder needs neither gtest nor the 32-bit compiler"
fi

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all checks passed"
