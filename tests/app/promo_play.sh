#!/usr/bin/env bash
# `ferrowyn play --headless` against `ferrowyn promo-server`: the main menu's banner shows, pause and
# resume move the rotation on, a tap opens the store page, and a second run takes every picture
# from disk. Usage: promo_play.sh <ferrowyn> <scratch folder>
set -euo pipefail
ferrowyn=$1
out=$2
rm -rf "$out"
mkdir -p "$out"
cd "$out"

fail() { echo "promo_play: $*" >&2; exit 1; }
expect() { grep -qF -- "$2" <<<"$1" || fail "expected \"$2\" in:"$'\n'"$1"; }

"$ferrowyn" promo-catalogue -o catalogue >/dev/null
mkfifo server.out
"$ferrowyn" promo-server --root catalogue --port 0 >server.out 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT
exec 3<server.out
read -r -t 30 -u 3 banner || fail "the server did not start"
cat <&3 >server.log &
drain=$!
url=$(sed -n 's/.*(catalogue \(.*\))$/\1/p' <<<"$banner")
[ -n "$url" ] || fail "no catalogue address in: $banner"

# No interstitial in the way of Play; the first run answers the consent panel first.
export FERROWYN_ADS_FAIL=1
printf '0.5 tap Continue\n3 tap PromoBanner\n4 tap Play\n7 tap Pause\n8 tap Resume\n' >first.txt
first=$("$ferrowyn" play --headless --seconds 9 --data data --catalogue "$url" --script first.txt --no-autopilot)
expect "$first" "promo: main banners ready (4), back-screen banners ready (3); rotation 2 0 0 0"
expect "$first" "promo: MainMenuPanel/PromoBanner shows ${url%/ad/1.json}/img/rallyofrust.png?1"
expect "$first" "links opened: https://play.google.com/store/apps/details?id=com.orvane.rallyofrust"
[ -f data/rallyofrust_1.png ] || fail "the picture was not kept in the data folder"

printf '2 tap PromoBanner\n' >second.txt
second=$("$ferrowyn" play --headless --seconds 3 --data data --catalogue "$url" --script second.txt --no-autopilot)
expect "$second" "rotation 0 1 1 1"
expect "$second" "promo: MainMenuPanel/PromoBanner shows file://"
expect "$second" "skylinestunts_1.png"
expect "$second" "links opened: https://play.google.com/store/apps/details?id=com.wrenfold.skylinestunts"

kill "$server"
wait "$server" 2>/dev/null || true
wait "$drain" || true
trap - EXIT
# Each of the six pictures crossed the network once, all in the first run.
pictures=$(grep -c 'GET /img/' server.log || true)
[ "$pictures" -eq 6 ] || fail "expected 6 picture downloads, the server saw $pictures:"$'\n'"$(cat server.log)"
catalogues=$(grep -c 'GET /ad/1.json' server.log || true)
[ "$catalogues" -eq 4 ] || fail "expected the catalogue twice per run, the server saw it $catalogues times"
echo "promo_play: ok"
