# Runs folioscope and its peers on one comic archive each, for the benches.
# Source it from bash:
#
#   source bench/peers.sh
#   peer_install                        # the peers' Debian packages, when missing
#   peer_run NAME ARCHIVE SIZE OUTPUT   # the peer's PNG thumbnail of ARCHIVE, fit
#                                       # into SIZE x SIZE; status 0 when written
#
# NAME is one of $PEERS, the thumbnailers:
#   folioscope   our command ($FOLIOSCOPE, default build-bench/bin/folioscope),
#                thumbnail ARCHIVE OUTPUT --size SIZExSIZE
#   gdk-pixbuf   the cover taken out with a generic archive tool, then
#                gdk-pixbuf-thumbnailer
#   vips         the same, then vipsthumbnail
# or one of $LISTERS, which only list the archive's names (SIZE and OUTPUT
# unused): what reading a directory of N entries costs a generic tool
#   unzip-Z1     unzip -Z1 ARCHIVE (names only; zip)
#   unzip-l      unzip -l ARCHIVE (names, sizes and times; zip)
#   bsdtar-t     bsdtar -tf ARCHIVE (libarchive's own tool; zip and RAR)
# or
#   none         does nothing: what sourcing and calling this file cost, to
#                take away from the others' figures
#
# The generic peers work as a user's script would: a name ending in .cbr or
# .rar (any case) is read with bsdtar (-tf to list, -xOf ARCHIVE NAME to take
# the cover out), any other with unzip (-Z1, then -p); the cover is the first
# image name in byte order (the bench archives name their pages so that this
# is the cover for every peer).

PEERS="folioscope gdk-pixbuf vips"
LISTERS="unzip-Z1 unzip-l bsdtar-t"
PEER_PACKAGES="libgdk-pixbuf2.0-bin libvips-tools unzip zip libarchive-tools time valgrind"

peer_install() {
  local missing=() p sudo=""
  for p in $PEER_PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  [ "${#missing[@]}" -eq 0 ] && return 0
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null ||
    { $sudo apt-get update -qq &&
      DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; }
}

# Whether the generic peers read ARCHIVE with bsdtar (RAR) rather than unzip.
peer_is_rar() {
  case "${1,,}" in
    *.cbr|*.rar) return 0 ;;
    *) return 1 ;;
  esac
}

# The archive's cover for the generic peers: the first image name in byte order.
peer_cover_name() {
  if peer_is_rar "$1"; then bsdtar -tf "$1"; else unzip -Z1 "$1"; fi |
    LC_ALL=C grep -iE '\.(jpe?g|png|gif)$' | LC_ALL=C sort | head -n 1
}

peer_run() {
  local name=$1 archive=$2 size=$3 output=$4 cover status
  case "$name" in
    none) return 0 ;;
    folioscope)
      "${FOLIOSCOPE:-build-bench/bin/folioscope}" thumbnail "$archive" "$output" --size "${size}x${size}" 2>/dev/null ;;
    unzip-Z1) unzip -Z1 "$archive" >/dev/null ;;
    unzip-l) unzip -l "$archive" >/dev/null ;;
    bsdtar-t) bsdtar -tf "$archive" >/dev/null ;;
    gdk-pixbuf|vips)
      cover=$(peer_cover_name "$archive") || return 1
      [ -n "$cover" ] || return 1
      local temp
      temp=$(mktemp --suffix=.jpg) || return 1
      if peer_is_rar "$archive"; then
        bsdtar -xOf "$archive" "$cover" >"$temp"
      else
        unzip -p "$archive" "$cover" >"$temp"
      fi
      if [ "$name" = gdk-pixbuf ]; then
        gdk-pixbuf-thumbnailer -s "$size" "$temp" "$output" 2>/dev/null
      else
        vipsthumbnail "$temp" -s "$size" -o "$output" 2>/dev/null
      fi
      status=$?
      rm -f "$temp"
      return $status ;;
    *)
      echo "peer_run: no peer called $name" >&2
      return 2 ;;
  esac
}
