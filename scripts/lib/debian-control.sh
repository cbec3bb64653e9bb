# shellcheck shell=bash
# Sourced by the scripts that need what debian/control lists: the one place where what Kestrin
# needs to build, test and run is written.
#
# control_packages FIELD [build|test]: the packages a field of debian/control names, one a line,
# for this machine's architecture: of each entry its first alternative, without version or
# architecture qualifier; no substitution variables. With "build" only the entries that are not
# marked <!nocheck>, with "test" only those that are.
KESTRIN_CONTROL=${KESTRIN_CONTROL:-$(dirname "${BASH_SOURCE[0]}")/../../debian/control}

control_packages() {
  local field=$1 which=${2:-all} arch entry name
  local nocheck='<[^>]*!nocheck' architectures='\[([^]]*)\]'
  arch=$(debian_architecture)
  while IFS= read -r entry; do
    case "$which" in
      build) [[ $entry =~ $nocheck ]] && continue ;;
      test) [[ $entry =~ $nocheck ]] || continue ;;
    esac
    if [[ $entry =~ $architectures ]]; then
      # Word splitting of the list is meant: one architecture a word.
      # shellcheck disable=SC2086
      architecture_admitted "$arch" ${BASH_REMATCH[1]} || continue
    fi
    name=${entry%%|*}
    name=${name%%[[:space:]\(\[\<:]*}
    [[ -n $name && $name != \$* ]] && echo "$name"
  done < <(control_entries "$field")
}

# The field's entries, one a line, from every paragraph that has it.
control_entries() {
  awk -v field="$(tr '[:upper:]' '[:lower:]' <<<"$1"):" '
    /^#/ { next }
    /^$/ { in_field = 0; next }
    /^[^ \t]/ {
      in_field = index(tolower($0), field) == 1
      if (in_field) $0 = substr($0, length(field) + 1)
    }
    in_field { print }
  ' "$KESTRIN_CONTROL" | tr ',' '\n' | sed 's/^[[:space:]]*//; s/[[:space:]]*$//' | sed '/^$/d'
}

# ARCH LIST...: whether an architecture list ("amd64 arm64" or "!hurd-i386 !armel") admits ARCH.
architecture_admitted() {
  local arch=$1 listed
  shift
  for listed in "$@"; do
    [ "$listed" = "$arch" ] && return 0
    [ "$listed" = "!$arch" ] && return 1
  done
  # A list of exclusions admits every architecture it does not name.
  [[ ${1-} == !* ]]
}

# Debian's name for this machine's architecture, also where there is no dpkg.
debian_architecture() {
  if command -v dpkg >/dev/null 2>&1; then
    dpkg --print-architecture
    return
  fi
  case "$(uname -m)" in
    x86_64) echo amd64 ;;
    aarch64) echo arm64 ;;
    i?86) echo i386 ;;
    armv7l) echo armhf ;;
    ppc64le) echo ppc64el ;;
    mips64) echo mips64el ;;
    *) uname -m ;;
  esac
}
