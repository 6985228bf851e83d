# Starts and stops a private nginx on 127.0.0.1 that serves one folder.
#   vx_nginx_start ROOT PORT PREFIX [DIRECTIVES]
#     PREFIX: a folder for its configuration, logs and pid; DIRECTIVES: extra lines for the
#     server block (for example "limit_rate 4m;")
#   vx_nginx_stop PREFIX
vx_nginx_start() {
  local root=$1 port=$2 prefix=$3 extra=${4:-} user=""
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
  server { listen 127.0.0.1:$port; root $root; $extra }
}
CONF
  nginx -c "$prefix/nginx.conf" -p "$prefix/" || return 1
  local i
  for i in $(seq 50); do
    curl -s -o /dev/null "http://127.0.0.1:$port/" && return 0
    sleep 0.1
  done
  echo "nginx did not answer on 127.0.0.1:$port" >&2
  return 1
}

vx_nginx_stop() {
  local pidfile=$1/nginx.pid
  [ -f "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null
  return 0
}
