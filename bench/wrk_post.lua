-- wrk script for bench/run: every request is a POST of $KOVA_BODY (a JSON
-- object) with the bearer token $KOVA_TOKEN, on a keep-alive connection.
wrk.method = "POST"
wrk.body = os.getenv("KOVA_BODY") or "{}"
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Authorization"] = "Bearer " .. (os.getenv("KOVA_TOKEN") or "")
