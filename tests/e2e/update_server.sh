#!/usr/bin/env bash
# The update server as a program: listening, HEAD/GET, 404, no way out of its root, loopback only.
set -u

SERVER=${VALDORO_UPDATE_SERVER:-${VALDORO_BINARY_DIR:-}/tools/update-server/update-server}
WORK=$(mktemp -d /tmp/update-server-e2e.XXXXXX)
PID=
cleanup() {
    [ -n "$PID" ] && kill "$PID" 2>/dev/null && wait "$PID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT

FAILED=0
fail() { echo "FAIL: $*"; FAILED=1; }
check() { # check NAME EXPECTED ACTUAL
    if [ "$2" == "$3" ]; then echo "ok: $1"; else fail "$1: expected '$2', got '$3'"; fi
}
CURL=(curl -sS --noproxy '*' --max-time 20)

# root/ is served; secret.txt beside it must never come out.
mkdir -p "$WORK/root/FTP/Update/Common/Setup" "$WORK/root/sub"
printf '0001.00.05.3\r\n' > "$WORK/root/FTP/Update/Common/Setup/SetupVersion.ini"
touch -d '2021-03-04 05:06:07 UTC' "$WORK/root/FTP/Update/Common/Setup/SetupVersion.ini"
printf 'hello\n' > "$WORK/root/flaky.txt"
printf 'top secret\n' > "$WORK/secret.txt"
ln -s ../../secret.txt "$WORK/root/sub/escape.txt"
ln -s "$WORK/secret.txt" "$WORK/root/absolute-escape.txt"
cat > "$WORK/rules" <<'EOF'
# comment line, then a blank one

/flaky.txt status=503 first=1
"/my dir/*/*.txt"   status=418 method=HEAD   # quoted glob across folders
EOF

"$SERVER" --root "$WORK/root" --port 0 --port-file "$WORK/port" --faults "$WORK/rules" \
    > "$WORK/stdout" 2> "$WORK/stderr" &
PID=$!
for _ in $(seq 1 500); do [ -s "$WORK/port" ] && break; sleep 0.01; done
PORT=$(cat "$WORK/port" 2>/dev/null)
[ -n "$PORT" ] || { fail "server did not start"; cat "$WORK/stderr"; exit 1; }
check "startup line names the port" "listening on 127.0.0.1:$PORT" "$(head -n1 "$WORK/stdout")"
BASE="http://127.0.0.1:$PORT"
FILE_URL="$BASE/FTP/Update/Common/Setup/SetupVersion.ini"

HEAD_OUT=$("${CURL[@]}" -I "$FILE_URL" | tr -d '\r')
check "HEAD status" "HTTP/1.1 200 OK" "$(echo "$HEAD_OUT" | head -n1)"
check "HEAD Content-Length" "Content-Length: 14" "$(echo "$HEAD_OUT" | grep -i '^Content-Length:')"
check "HEAD Last-Modified" "Last-Modified: Thu, 04 Mar 2021 05:06:07 GMT" "$(echo "$HEAD_OUT" | grep -i '^Last-Modified:')"

"${CURL[@]}" -o "$WORK/got" "$FILE_URL" || fail "GET failed"
cmp -s "$WORK/got" "$WORK/root/FTP/Update/Common/Setup/SetupVersion.ini" && echo "ok: GET body" || fail "GET body differs"
check "missing file" "404" "$("${CURL[@]}" -o /dev/null -w '%{http_code}' "$BASE/FTP/Update/Food/Setup/none.7z")"
check "folder is not served" "404" "$("${CURL[@]}" -o /dev/null -w '%{http_code}' "$BASE/FTP/Update/")"
check "other methods refused" "405" "$("${CURL[@]}" -o /dev/null -w '%{http_code}' -X DELETE "$FILE_URL")"

# Ways out of the root: dot-dot plain and percent-encoded, encoded slashes, symbolic links.
for path in "/../secret.txt" "/%2e%2e/secret.txt" "/%2E%2E/secret.txt" "/sub/../../secret.txt" \
    "/sub/%2e%2e/%2e%2e/secret.txt" "/..%2fsecret.txt" "/sub%2f..%2f..%2fsecret.txt" \
    "/sub/escape.txt" "/absolute-escape.txt" "//$WORK/secret.txt" "/$WORK/secret.txt"; do
    code=$("${CURL[@]}" --path-as-is -o "$WORK/escape-body" -w '%{http_code}' "$BASE$path")
    case "$code" in
    400 | 404) echo "ok: $path refused with $code" ;;
    *) fail "$path answered $code" ;;
    esac
    grep -q "top secret" "$WORK/escape-body" && fail "$path leaked the file outside the root"
done

# A fault rule for the first request only.
check "fault on the first request" "503" "$("${CURL[@]}" -o /dev/null -w '%{http_code}' "$BASE/flaky.txt")"
check "then the file" "200" "$("${CURL[@]}" -o /dev/null -w '%{http_code}' "$BASE/flaky.txt")"
check "quoted glob rule, HEAD" "418" "$("${CURL[@]}" -I -o /dev/null -w '%{http_code}' "$BASE/my%20dir/a/b/c.txt")"
check "quoted glob rule leaves GET alone" "404" "$("${CURL[@]}" -o /dev/null -w '%{http_code}' "$BASE/my%20dir/a/b/c.txt")"
check "glob does not match other names" "404" "$("${CURL[@]}" -I -o /dev/null -w '%{http_code}' "$BASE/my%20dir/a/c.bin")"
grep -q "GET /flaky.txt 503 \[fault: status=503\]" "$WORK/stderr" && echo "ok: request log" || fail "request log line missing"

# A port in use is an error, never a second server sharing it.
timeout 10 "$SERVER" --root "$WORK/root" --port "$PORT" > /dev/null 2>&1
rc=$?
[ "$rc" -ne 0 ] && [ "$rc" -ne 124 ] && echo "ok: port in use refused ($rc)" || fail "second server on port $PORT: $rc"

# SIGTERM ends it cleanly.
kill -TERM "$PID"
wait "$PID"
check "exit status after SIGTERM" "0" "$?"
PID=

# Only loopback addresses, and bad input is refused before listening.
for bind in 0.0.0.0 192.168.1.10 :: localhost example.com; do
    "$SERVER" --root "$WORK/root" --port 0 --bind "$bind" > /dev/null 2>&1
    rc=$?
    [ "$rc" -ne 0 ] && echo "ok: --bind $bind refused ($rc)" || fail "--bind $bind accepted"
done
"$SERVER" --root "$WORK/no-such-folder" --port 0 > /dev/null 2>&1 && fail "missing root accepted" || echo "ok: missing root refused"
printf '/x explode=1\n' > "$WORK/bad-rules"
"$SERVER" --root "$WORK/root" --port 0 --faults "$WORK/bad-rules" > /dev/null 2> "$WORK/bad-rules-err" \
    && fail "broken rules file accepted" || echo "ok: broken rules file refused: $(cat "$WORK/bad-rules-err")"

# IPv6 loopback, where the machine has it.
if grep -q "^00000000000000000000000000000001 " /proc/net/if_inet6 2>/dev/null; then
    rm -f "$WORK/port"
    "$SERVER" --root "$WORK/root" --bind ::1 --port 0 --port-file "$WORK/port" --quiet > "$WORK/stdout6" &
    PID=$!
    for _ in $(seq 1 500); do [ -s "$WORK/port" ] && break; sleep 0.01; done
    PORT6=$(cat "$WORK/port")
    check "IPv6 startup line" "listening on [::1]:$PORT6" "$(head -n1 "$WORK/stdout6")"
    check "GET over ::1" "200" "$("${CURL[@]}" -g -o /dev/null -w '%{http_code}' "http://[::1]:$PORT6/flaky.txt")"
fi

exit $FAILED
