# Runs folioscope and its peers on one comic archive each, for the benches.
# Source it from bash:
#
#   source bench/peers.sh
#   peer_install                        # the peers' Debian packages, when missing
#   peer_run NAME ARCHIVE SIZE OUTPUT   # the peer's PNG thumbnail of ARCHIVE, fit
#                                       # into SIZE x SIZE; status 0 when written
#
# NAME is one of $PEERS:
#   folioscope   our command ($FOLIOSCOPE, default build-bench/folioscope),
#                thumbnail ARCHIVE OUTPUT --size SIZExSIZE
#   evince       evince-thumbnailer -s SIZE, which reads CBZ and CBR itself
#   gdk-pixbuf   the cover taken out with `unzip -p`, then gdk-pixbuf-thumbnailer
#   vips         the cover taken out with `unzip -p`, then vipsthumbnail
#   none         does nothing: what sourcing and calling this file cost, to
#                take away from the others' figures
#
# The unzip peers pick the cover the way a script would: the first image
# name in byte order (the CBZ corpus names its pages so that this is the
# cover for every peer). They read zip archives only.

PEERS="folioscope evince gdk-pixbuf vips"
PEER_PACKAGES="evince libgdk-pixbuf2.0-bin libvips-tools unzip zip time valgrind"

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

# The archive's cover for the unzip peers: the first image name in byte order.
peer_cover_name() {
  unzip -Z1 "$1" | LC_ALL=C grep -iE '\.(jpe?g|png|gif)$' | LC_ALL=C sort | head -n 1
}

peer_run() {
  local name=$1 archive=$2 size=$3 output=$4 cover status
  case "$name" in
    none) return 0 ;;
    folioscope)
      "${FOLIOSCOPE:-build-bench/folioscope}" thumbnail "$archive" "$output" --size "${size}x${size}" 2>/dev/null ;;
    evince)
      evince-thumbnailer -s "$size" "$archive" "$output" 2>/dev/null ;;
    gdk-pixbuf|vips)
      cover=$(peer_cover_name "$archive") || return 1
      [ -n "$cover" ] || return 1
      local temp
      temp=$(mktemp --suffix=.jpg) || return 1
      unzip -p "$archive" "$cover" >"$temp"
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
