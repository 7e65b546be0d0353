#!/usr/bin/env bash
# The update server as a program: listening, HEAD/GET, 404, no way out of its root, loopback only.
set -u

SERVER=${VALDORO_UPDATE_SERVER:-${VALDORO_BINARY_DIR:-}/tools/update-server/update-server}
source "${VALDORO_SOURCE_DIR:-$(dirname "$0")/../..}/tests/e2e/lib.sh"
PID=
at_exit '[ -n "$PID" ] && kill "$PID" && wait "$PID"'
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
expect_eq "startup line names the port" "$(head -n1 "$WORK/stdout")" "listening on 127.0.0.1:$PORT"
BASE="http://127.0.0.1:$PORT"
FILE_URL="$BASE/FTP/Update/Common/Setup/SetupVersion.ini"

HEAD_OUT=$("${CURL[@]}" -I "$FILE_URL" | tr -d '\r')
expect_eq "HEAD status" "$(echo "$HEAD_OUT" | head -n1)" "HTTP/1.1 200 OK"
expect_eq "HEAD Content-Length" "$(echo "$HEAD_OUT" | grep -i '^Content-Length:')" "Content-Length: 14"
expect_eq "HEAD Last-Modified" "$(echo "$HEAD_OUT" | grep -i '^Last-Modified:')" "Last-Modified: Thu, 04 Mar 2021 05:06:07 GMT"

"${CURL[@]}" -o "$WORK/got" "$FILE_URL" || fail "GET failed"
cmp -s "$WORK/got" "$WORK/root/FTP/Update/Common/Setup/SetupVersion.ini" && echo "ok: GET body" || fail "GET body differs"
# Ranges: the rest of the file with 206, the whole file when If-Range names another stamp, 416
# past the end. The file holds 14 bytes.
STAMP="Thu, 04 Mar 2021 05:06:07 GMT"
expect_eq "range answered" "$("${CURL[@]}" -H 'Range: bytes=10-' -H "If-Range: $STAMP" -D - -o "$WORK/rest" "$FILE_URL" | tr -d '\r' | grep -i '^HTTP/\|^Content-Range:' | tr '\n' '|')" "HTTP/1.1 206 Partial Content|Content-Range: bytes 10-13/14|"
expect_eq "range body" "$(cat "$WORK/rest")" "$(tail -c 4 "$WORK/root/FTP/Update/Common/Setup/SetupVersion.ini")"
expect_eq "another stamp gets the whole file" "$("${CURL[@]}" -H 'Range: bytes=10-' -H 'If-Range: Thu, 04 Mar 2021 05:06:08 GMT' -o /dev/null -w '%{http_code} %{size_download}' "$FILE_URL")" "200 14"
expect_eq "a range past the end" "$("${CURL[@]}" -H 'Range: bytes=14-' -o /dev/null -w '%{http_code}' "$FILE_URL")" "416"
expect_eq "missing file" "$("${CURL[@]}" -o /dev/null -w '%{http_code}' "$BASE/FTP/Update/Food/Setup/none.7z")" "404"
expect_eq "folder is not served" "$("${CURL[@]}" -o /dev/null -w '%{http_code}' "$BASE/FTP/Update/")" "404"
expect_eq "other methods refused" "$("${CURL[@]}" -o /dev/null -w '%{http_code}' -X DELETE "$FILE_URL")" "405"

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
expect_eq "fault on the first request" "$("${CURL[@]}" -o /dev/null -w '%{http_code}' "$BASE/flaky.txt")" "503"
expect_eq "then the file" "$("${CURL[@]}" -o /dev/null -w '%{http_code}' "$BASE/flaky.txt")" "200"
expect_eq "quoted glob rule, HEAD" "$("${CURL[@]}" -I -o /dev/null -w '%{http_code}' "$BASE/my%20dir/a/b/c.txt")" "418"
expect_eq "quoted glob rule leaves GET alone" "$("${CURL[@]}" -o /dev/null -w '%{http_code}' "$BASE/my%20dir/a/b/c.txt")" "404"
expect_eq "glob does not match other names" "$("${CURL[@]}" -I -o /dev/null -w '%{http_code}' "$BASE/my%20dir/a/c.bin")" "404"
grep -q "GET /flaky.txt 503 \[fault: status=503\]" "$WORK/stderr" && echo "ok: request log" || fail "request log line missing"

# A port in use is an error, never a second server sharing it.
timeout 10 "$SERVER" --root "$WORK/root" --port "$PORT" > /dev/null 2>&1
rc=$?
[ "$rc" -ne 0 ] && [ "$rc" -ne 124 ] && echo "ok: port in use refused ($rc)" || fail "second server on port $PORT: $rc"

# SIGTERM ends it cleanly.
kill -TERM "$PID"
wait "$PID"
expect_eq "exit status after SIGTERM" "$?" "0"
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
    expect_eq "IPv6 startup line" "$(head -n1 "$WORK/stdout6")" "listening on [::1]:$PORT6"
    expect_eq "GET over ::1" "$("${CURL[@]}" -g -o /dev/null -w '%{http_code}' "http://[::1]:$PORT6/flaky.txt")" "200"
fi

finish
