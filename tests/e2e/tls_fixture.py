"""Throwaway certificate authorities and TLS servers for the end-to-end tests.

Everything is made at test time in a temporary folder: a CA, a server certificate it signed
for localhost and 127.0.0.1 (or for another name), and an nginx configured for HTTP/2 over TLS
on an ephemeral loopback port. Nothing here touches the system trust store; the client is
pointed at the CA with SSL_CERT_FILE.
"""

import os
import shutil
import socket
import subprocess
import tempfile
import time
import unittest


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class CertificateAuthority:
    """A CA and one server certificate, in PEM files under `folder`. `server_key` and
    `server_digest` choose the server's key and the digest the CA signs it with (a weak pair
    for the policy tests)."""

    def __init__(self, folder, names=("localhost",), ips=("127.0.0.1",), days=2,
                 server_key="rsa:2048", server_digest="-sha256", ca_name="tollcaller test CA"):
        self.folder = folder
        self.ca_cert = os.path.join(folder, "ca.pem")
        self.ca_key = os.path.join(folder, "ca.key")
        self.cert = os.path.join(folder, "server.pem")
        self.key = os.path.join(folder, "server.key")
        _openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256",
                 "-keyout", self.ca_key, "-out", self.ca_cert, "-days", "2",
                 "-subj", "/CN=" + ca_name, cwd=folder)
        san = ",".join([f"DNS:{n}" for n in names] + [f"IP:{i}" for i in ips])
        ext = os.path.join(folder, "server.ext")
        with open(ext, "w") as f:
            f.write(f"subjectAltName={san}\nbasicConstraints=CA:FALSE\n"
                    "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n")
        csr = os.path.join(folder, "server.csr")
        _openssl("req", "-newkey", server_key, "-nodes", "-sha256", "-keyout", self.key,
                 "-out", csr, "-subj", f"/CN={names[0] if names else ips[0]}", cwd=folder)
        _openssl("x509", "-req", "-in", csr, "-CA", self.ca_cert, "-CAkey", self.ca_key,
                 "-CAcreateserial", "-out", self.cert, "-days", str(days), server_digest,
                 "-extfile", ext, cwd=folder)


class CaTestCase(unittest.TestCase):
    """A test class whose cases share one throwaway CA: `ca`, and `trust`, the environment that
    makes the client trust it (SSL_CERT_FILE). Made once for the class, removed after it."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.folder = tempfile.mkdtemp(prefix="tc-ca-")
        cls.ca = CertificateAuthority(cls.folder)
        cls.trust = {"SSL_CERT_FILE": cls.ca.ca_cert}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)
        super().tearDownClass()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def nginx_available():
    return shutil.which("nginx") is not None or os.path.exists("/usr/sbin/nginx")


def start_nginx(root, log_format, servers, port, lifetime=60):
    """Starts nginx in the foreground on `root` (its configuration, pid, logs and temporary
    folders all live there) with `servers` as the server blocks of its http block, and waits
    until `port` answers. Requests are logged to root/access.log in `log_format`. `timeout`
    ends nginx by itself should the caller never stop it. Returns the process."""
    conf = os.path.join(root, "nginx.conf")
    temp = "".join(f"  {kind}_temp_path {root}/{kind};\n"
                   for kind in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
    with open(conf, "w") as f:
        f.write(f"""
daemon off;
master_process off;
worker_processes 1;
pid {root}/nginx.pid;
error_log {root}/error.log warn;
events {{ worker_connections 64; }}
http {{
  log_format main '{log_format}';
  access_log {root}/access.log main;
{temp}  default_type application/json;
{servers}
}}
""")
    nginx = shutil.which("nginx") or "/usr/sbin/nginx"
    proc = subprocess.Popen(["timeout", str(lifetime), nginx, "-c", conf, "-p", root],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(200):
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return proc
        except OSError:
            if proc.poll() is not None:
                raise RuntimeError("nginx did not start")
            time.sleep(0.05)
    proc.terminate()
    raise RuntimeError("nginx did not answer")


def stop_nginx(proc, root):
    """Stops an nginx that start_nginx started (killing it if it lingers) and removes its
    scratch folder."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    shutil.rmtree(root, ignore_errors=True)


class NginxH2:
    """nginx serving `files` (name -> bytes) over TLS with HTTP/2 on 127.0.0.1; `extra` is
    more configuration for its server block (locations that answer 402, redirect, ...).

    The access log records the protocol and the connection serial of every request, so a test can
    tell which protocol was spoken and how many connections were used."""

    def __init__(self, ca, files=None, extra="", lifetime=60):
        self.ca = ca
        self.root = tempfile.mkdtemp(prefix="tc-nginx-")
        self.www = os.path.join(self.root, "www")
        os.makedirs(self.www)
        for name, data in (files or {}).items():
            path = os.path.join(self.www, name.lstrip("/"))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        self.port = free_port()
        self.log = os.path.join(self.root, "access.log")
        self.proc = start_nginx(
            self.root,
            '$server_protocol $connection $request_method $request_uri "$http_user_agent" '
            '"$http_x_payment" "$http_authorization"',
            f"""  server {{
    listen 127.0.0.1:{self.port} ssl http2;
    server_name localhost;
    ssl_certificate {ca.cert};
    ssl_certificate_key {ca.key};
    root {self.www};
    location / {{ try_files $uri =404; }}
{extra}
  }}""", self.port, lifetime)

    def url(self, path, host="localhost"):
        return f"https://{host}:{self.port}{path}"

    def requests(self):
        """Lines of the access log: protocol, connection serial, method, URI, headers."""
        time.sleep(0.1)  # nginx writes the log line after the response
        with open(self.log) as f:
            return [line.rstrip("\n") for line in f]

    def close(self):
        stop_nginx(self.proc, self.root)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
