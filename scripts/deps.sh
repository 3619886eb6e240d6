#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with. Does nothing
# when they are all present already.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libjsoncpp-dev libsqlite3-dev libutf8proc-dev libldap-dev libmicrohttpd-dev libgnutls28-dev
  libcpp-httplib-dev libsystemd-dev libpq-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  sqlite3 curl
)
if [ "${1:-}" = "--test" ]; then
  shift
  packages+=("$@")
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
# The tests run their own slapd: the package must make no database and start
# no service of its own.
if printf '%s\n' "${missing[@]}" | grep -qx slapd; then
  echo "slapd slapd/no_configuration boolean true" | $sudo debconf-set-selections
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
