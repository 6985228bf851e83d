# Starts and stops a private nginx on 127.0.0.1 that serves one folder.
#   vx_nginx_start ROOT PORT PREFIX [DIRECTIVES [CERTIFICATE KEY]]
#     PREFIX: a folder for its configuration, logs and pid; DIRECTIVES: extra lines for the
#     server block (for example "limit_rate 4m;"); CERTIFICATE and KEY (PEM files): serve HTTPS
#     instead of HTTP
#   vx_nginx_stop PREFIX
# nginx lives in /usr/sbin, which is not on an ordinary user's PATH on Debian.
vx_nginx_binary() {
  command -v nginx 2>/dev/null || { [ -x /usr/sbin/nginx ] && echo /usr/sbin/nginx; } || {
    echo "nginx not found (Debian package nginx)" >&2
    return 1
  }
}

vx_nginx_start() {
  local root=$1 port=$2 prefix=$3 extra=${4:-} certificate=${5:-} key=${6:-} user=""
  local scheme=http listen="127.0.0.1:$port" tls=""
  if [ -n "$certificate" ]; then
    scheme=https listen="$listen ssl"
    tls="ssl_certificate $certificate; ssl_certificate_key $key;"
  fi
  mkdir -p "$prefix/tmp"
  # As root the workers would run as nobody and could not read a private folder.
  [ "$(id -u)" -eq 0 ] && user="user root root;"
  cat > "$prefix/nginx.conf" <<CONF
$user
worker_processes 1;
pid $prefix/nginx.pid;
error_log $prefix/error.log warn;
events { worker_connections 128; }
http {
  access_log $prefix/access.log;
  client_body_temp_path $prefix/tmp/body;
  proxy_temp_path $prefix/tmp/proxy;
  fastcgi_temp_path $prefix/tmp/fastcgi;
  uwsgi_temp_path $prefix/tmp/uwsgi;
  scgi_temp_path $prefix/tmp/scgi;
  default_type application/octet-stream;
  sendfile on;
  server { listen $listen; root $root; $tls $extra }
}
CONF
  local nginx
  nginx=$(vx_nginx_binary) || return 1
  # -e: without it nginx first tries its system-wide error log, which only root may write.
  # A port in use is one line, not nginx's five attempts at it (exit status 2).
  if ! "$nginx" -e "$prefix/error.log" -c "$prefix/nginx.conf" -p "$prefix/" 2>"$prefix/start.err"; then
    if grep -q 'Address already in use' "$prefix/start.err"; then
      echo "Port $port on 127.0.0.1 is in use" >&2
      return 2
    fi
    cat "$prefix/start.err" >&2
    return 1
  fi
  local i status
  for i in $(seq 50); do
    status=0
    # --noproxy: a proxy in the environment must not stand between us and our own server.
    curl -s --noproxy "*" -o /dev/null "$scheme://127.0.0.1:$port/" || status=$?
    # 60: it answered with a certificate this machine does not trust (say, from a test CA);
    # that is enough to know it is up.
    case $status in 0 | 60) return 0 ;; esac
    sleep 0.1
  done
  echo "nginx did not answer on $scheme://127.0.0.1:$port" >&2
  return 1
}

vx_nginx_stop() {
  local pidfile=$1/nginx.pid pid i
  [ -f "$pidfile" ] || return 0
  pid=$(cat "$pidfile")
  kill "$pid" 2>/dev/null || return 0
  # On its way out nginx still removes its pid file: wait, or whoever removes PREFIX next races
  # with it and may leave the folder behind.
  for i in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.05
  done
  echo "nginx ($pid) did not stop within 5 s" >&2
  return 1
}
