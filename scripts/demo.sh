#!/usr/bin/env bash
# Quick start: installs what the build needs, builds, makes a demo store and
# root under ./demo/ and serves the module on 127.0.0.1:$PORT (default 8080)
# until Ctrl-C.
set -euo pipefail
cd "$(dirname "$0")/.."
port="${PORT:-8080}"

scripts/deps.sh
scripts/build.sh build -DKOVA_BUILD_TESTS=OFF -DKOVA_BUILD_BENCH=OFF

mkdir -p -m 700 demo demo/root
store="demo/accounts.db"
if [ ! -f "$store" ]; then
  build/bin/kova-accounts --store "$store" init
  build/bin/kova-accounts --store "$store" import scripts/demo-fixture.json
fi
token_file="$PWD/demo/token"

echo
echo "Page:        http://127.0.0.1:$port/   (paste the token once)"
echo "Store:       $PWD/$store"
echo "Token file:  $token_file   (created 0600 on first start)"
echo "Try:"
echo "  curl -s -H \"Authorization: Bearer \$(cat $token_file)\" -X POST \\"
echo "       http://127.0.0.1:$port/api/KOVA.Core.Group.ValidLocalAdmin/1/list"
echo
exec build/bin/kova-webapi-host \
  --module build/modules/KOVA.Core.Group.so \
  --store "$store" --root "$PWD/demo/root" \
  --listen "127.0.0.1:$port" --token-file "$token_file"
