# Sourced by the CI scripts, bench/run and tools/quickstart.sh: installs the
# Debian packages a script needs when they are missing, so that each script
# runs on a fresh machine and costs nothing on one that has everything.
#
#   . tools/packages.sh
#   need_packages clang++ clang /usr/include/gtest/gtest.h libgtest-dev
#
# Arguments come in pairs: what to look for (a command on PATH, or a path to a
# file or directory when it holds a slash) and the package that provides it.
# The missing packages are installed together, with one `apt-get update` and
# one `apt-get install -y`, through sudo when not running as root. What it
# installs, and apt-get's own output, go to standard error, so a caller's
# standard output stays its own. Returns 0 when everything is there at the end.

# What building Hitcove needs (cmake's presets use the Makefile generator;
# RE2 matches the known user agents, libpsl gives a masked site's domain and
# nettle digests the bytes that hitcove.pos knows a log by, all three found
# with pkg-config)...
HITCOVE_BUILD_NEEDS=(cmake cmake g++ g++ make make /usr/include/zlib.h zlib1g-dev
  "/usr/include/$(uname -m)-linux-gnu/maxminddb.h" libmaxminddb-dev
  pkg-config pkg-config /usr/include/re2/re2.h libre2-dev /usr/include/libpsl.h libpsl-dev
  /usr/include/nettle/sha2.h nettle-dev)
# ...what the example run needs besides: it runs under faketime's fixed clock,
# so that it prints the README's figures on any day...
HITCOVE_EXAMPLE_NEEDS=(faketime faketime)
# ...and what its tests need besides: the end-to-end tests run the program
# under libfaketime, the manual-page tests run mandoc and man, the JSON
# report's tests validate it with Debian's python3-jsonschema. The README's
# prerequisites line names the packages of these lists.
HITCOVE_TEST_NEEDS=(/usr/include/gtest/gtest.h libgtest-dev faketime faketime mandoc mandoc man man-db
  /usr/lib/python3/dist-packages/jsonschema python3-jsonschema)

# Whether $1 (a command, or a path when it holds a slash) is there.
packages_have() {
  case $1 in
    */*) [ -e "$1" ] ;;
    *) command -v "$1" >/dev/null 2>&1 ;;
  esac
}

need_packages() {
  if [ $(($# % 2)) -ne 0 ]; then
    echo "need_packages: expected pairs of what to look for and its package, got: $*" >&2
    return 2
  fi
  local args=("$@") missing=() what pkg
  while [ $# -gt 0 ]; do
    what=$1 pkg=$2
    shift 2
    packages_have "$what" && continue
    case " ${missing[*]} " in *" $pkg "*) ;; *) missing+=("$pkg") ;; esac
  done
  [ ${#missing[@]} -gt 0 ] || return 0

  if ! command -v apt-get >/dev/null 2>&1; then
    echo "cannot install ${missing[*]}: apt-get is missing (this is not Debian or a system like it); install those packages, or what they provide, by hand" >&2
    return 1
  fi
  # sudo may reset the environment; env carries the frontend through it. On
  # a fresh machine an automatic upgrade may hold dpkg's lock for a while:
  # wait for it rather than fail at once.
  local apt=(env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "cannot install ${missing[*]}: not running as root and sudo is missing; run as root: apt-get install ${missing[*]}" >&2
      return 1
    fi
    apt=(sudo "${apt[@]}")
  fi

  echo "installing: ${missing[*]}" >&2
  # A list that fails to update (an unreachable extra source) need not stop
  # the install: apt-get says what failed, and the lists it has may do.
  "${apt[@]}" update -qq >&2 ||
    echo "apt-get update failed; installing from the package lists there are" >&2
  if ! "${apt[@]}" install -y -qq "${missing[@]}" >&2; then
    echo "could not install ${missing[*]} (apt-get install failed, see above)" >&2
    return 1
  fi

  # A package that installed but does not provide what was looked for is a
  # wrong pair in the caller: better said here than as a puzzling error later.
  local status=0
  set -- "${args[@]}"
  while [ $# -gt 0 ]; do
    if ! packages_have "$1"; then
      echo "$1 is still missing after installing $2" >&2
      status=1
    fi
    shift 2
  done
  return "$status"
}
