#!/usr/bin/env bash
# Builds libssh2 1.11.1 (static, OpenSSL 3 + zlib) from Debian 13's source
# package into .deps/libssh2. Debian 12 ships 1.10, which cannot use RSA keys
# against current OpenSSH servers (it only offers SHA-1 "ssh-rsa").
#
# The source comes from Debian's archive through a private apt state: the
# system's apt sources and lists are never touched. Trust chain:
#   archive keyring -> signed InRelease -> Sources index -> .dsc/.orig/.debian
#   hashes; the orig tarball is also pinned by SHA-256 and checked against
#   upstream's signature with the key Debian ships in debian/upstream/.
# Debian's patch series (security fixes) is applied before building, then
# ours from scripts/libssh2-patches/ (in name order).
#
# Idempotent: when the installed stamp matches this script and its options,
# it exits at once. Safe to run concurrently (flock).
#
# Environment: TESSARON_DEPS_DIR (default <repo>/.deps),
#              L2_DSC_KEYRING=<keyring> to also check the .dsc's maintainer
#              signature (optional; the archive-signed index already pins it).
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
deps="${TESSARON_DEPS_DIR:-$repo/.deps}"
prefix="$deps/libssh2"
work="$deps/_libssh2-work"
upstream_version="1.11.1"
orig_sha256="d9ec76cbe34db98eec3539fe2c899d26b0c837cb3eb466a56b0f109cabf658f7"
archive_keyring="/usr/share/keyrings/debian-archive-keyring.gpg"
# Debian adds -lgpg-error to libssh2.pc for its libgcrypt build; wrong for OpenSSL.
skip_patches_re='lgpg-error'
cmake_opts=(
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_LIBDIR=lib
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON
  "-DCMAKE_C_FLAGS=-fstack-protector-strong -D_FORTIFY_SOURCE=2"
  -DCMAKE_EXPORT_NO_PACKAGE_REGISTRY=ON
  -DCRYPTO_BACKEND=OpenSSL -DENABLE_ZLIB_COMPRESSION=ON
  -DBUILD_STATIC_LIBS=ON -DBUILD_SHARED_LIBS=OFF
  -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF
)

log() { echo "[libssh2] $*"; }
die() { echo "[libssh2] error: $*" >&2; exit 1; }

our_patches=("$repo"/scripts/libssh2-patches/*.patch)
stamp_value() {
  { sha256sum "$0" "${our_patches[@]}" | cut -d' ' -f1
    printf '%s\n' "$upstream_version" "$orig_sha256" "${cmake_opts[@]}"; } |
    sha256sum | cut -d' ' -f1
}
stamp_file="$prefix/share/libssh2-build-stamp"
want_stamp="$(stamp_value)"
is_current() { [ -f "$stamp_file" ] && [ "$(cat "$stamp_file")" = "$want_stamp" ] &&
               [ -f "$prefix/lib/libssh2.a" ]; }

if is_current; then exit 0; fi

mkdir -p "$deps"
exec 9>"$deps/libssh2.lock"
flock 9
if is_current; then exit 0; fi   # another run finished it while we waited

# --- tools ------------------------------------------------------------------
need=(cmake gcc make libssl-dev zlib1g-dev pkgconf patch xz-utils gpgv gpg debian-archive-keyring)
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  log "installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# --- private apt state --------------------------------------------------------
apt_dir="$work/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/etc"
cat >"$apt_dir/etc/sources.list" <<SRC
deb-src [signed-by=$archive_keyring] http://deb.debian.org/debian trixie main
deb-src [signed-by=$archive_keyring] http://deb.debian.org/debian-security trixie-security main
SRC
apt_opts=(
  -o "Dir::Etc::SourceList=$apt_dir/etc/sources.list"
  -o "Dir::Etc::SourceParts=/dev/null"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache="
  -o "Acquire::Languages=none"
  -o "APT::Sandbox::User=root"
)
log "updating the private source index (Debian 13)"
apt-get "${apt_opts[@]}" -qq update

# apt has checked the InRelease signatures; check them again explicitly so a
# misconfigured apt (e.g. allow-insecure) cannot slip an unsigned index through.
shopt -s nullglob
inreleases=("$apt_dir"/lists/*trixie*_InRelease)
((${#inreleases[@]} >= 1)) || die "no InRelease files were fetched"
for f in "${inreleases[@]}"; do
  gpgv --keyring "$archive_keyring" "$f" >/dev/null 2>&1 || die "bad archive signature on $(basename "$f")"
done

version="$(apt-cache "${apt_opts[@]}" showsrc libssh2 2>/dev/null |
           awk -v up="$upstream_version" '$1=="Version:" && index($2, up "-")==1 {print $2}' |
           sort -uV | tail -n1)"
[ -n "$version" ] || die "no libssh2 $upstream_version-* source package in the index"
log "source package libssh2 $version"

src="$work/src-$version"
mkdir -p "$src"
(cd "$src" && apt-get "${apt_opts[@]}" -qq source --download-only "libssh2=$version" >/dev/null)

# --- verification -------------------------------------------------------------
dsc="$src/libssh2_${version#*:}.dsc"
orig="$src/libssh2_${upstream_version}.orig.tar.gz"
[ -f "$dsc" ] && [ -f "$orig" ] || die "download incomplete"

# Each file against the archive-signed Sources stanza of this version.
apt-cache "${apt_opts[@]}" showsrc libssh2 2>/dev/null |
  awk -v v="$version" '/^Package:/{mine=0} $1=="Version:"{mine=($2==v)}
       /^Checksums-Sha256:/{on=mine; next} /^[^ ]/{on=0} on && NF==3 {print $1"  "$3}' |
  sort -u >"$src/index.sha256"
[ -s "$src/index.sha256" ] || die "no checksums in the Sources index"
(cd "$src" && sha256sum --quiet -c index.sha256) || die "a file does not match the signed Sources index"

# Files listed in the .dsc against its own Checksums-Sha256.
awk '/^Checksums-Sha256:/{on=1; next} /^[^ ]/{on=0} on && NF==3 {print $1"  "$3}' "$dsc" >"$src/dsc.sha256"
(cd "$src" && sha256sum --quiet -c dsc.sha256) || die "a file does not match the .dsc"

echo "$orig_sha256  $orig" | sha256sum --quiet -c - || die "orig tarball differs from the pinned SHA-256"

if [ -n "${L2_DSC_KEYRING:-}" ]; then
  gpgv --keyring "$L2_DSC_KEYRING" "$dsc" >/dev/null 2>&1 || die "bad .dsc signature"
fi

# --- unpack, check upstream signature, patch ------------------------------------
build_src="$work/build-src"
rm -rf "$build_src" "$work/build"
mkdir -p "$build_src"
tar -xzf "$orig" -C "$build_src" --strip-components=1
mkdir -p "$build_src/debian"
debian_tar=("$src"/libssh2_*.debian.tar.*)
((${#debian_tar[@]} == 1)) || die "expected one debian tarball"
tar -xf "${debian_tar[0]}" -C "$build_src"

if [ -f "$orig.asc" ] && [ -f "$build_src/debian/upstream/signing-key.asc" ]; then
  gpg --batch --quiet --dearmor <"$build_src/debian/upstream/signing-key.asc" >"$work/upstream-key.gpg"
  gpgv --keyring "$work/upstream-key.gpg" "$orig.asc" "$orig" >/dev/null 2>&1 ||
    die "upstream signature of the orig tarball does not verify"
else
  die "upstream signature or signing key missing"
fi

applied=0
if [ -f "$build_src/debian/patches/series" ]; then
  while read -r p _; do
    case "$p" in ''|'#'*) continue ;; esac
    if [[ "$p" =~ $skip_patches_re ]]; then log "skipping patch $p"; continue; fi
    patch -d "$build_src" -p1 --fuzz=0 --quiet <"$build_src/debian/patches/$p" || die "patch $p failed"
    applied=$((applied + 1))
  done <"$build_src/debian/patches/series"
fi
log "applied $applied Debian patches"
for p in "${our_patches[@]}"; do
  patch -d "$build_src" -p1 --fuzz=0 --quiet <"$p" || die "patch $(basename "$p") failed"
done
log "applied ${#our_patches[@]} patches of ours"

# --- build --------------------------------------------------------------------
gen=()
command -v ninja >/dev/null && gen=(-G Ninja)
rm -rf "$prefix"
cmake -S "$build_src" -B "$work/build" "${gen[@]}" -DCMAKE_INSTALL_PREFIX="$prefix" "${cmake_opts[@]}" >/dev/null
cmake --build "$work/build" -j"${L2_JOBS:-4}" >/dev/null
cmake --install "$work/build" >/dev/null
mkdir -p "$(dirname "$stamp_file")"
echo "$want_stamp" >"$stamp_file"
log "installed libssh2 $version into $prefix"
