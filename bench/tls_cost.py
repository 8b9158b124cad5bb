#!/usr/bin/env python3
"""What TLS on the result port costs: relayon --service on an embedded hospital, 8 lock-step
connections each sending a 450-byte laboratory ORU and waiting for its acknowledgement, in
rounds that alternate plain TCP and MLLP over TLS (a certificate made here with openssl), the
same client code for both. Prints each round and the medians.

    bench/tls_cost.py [BUILD_DIR] [--seconds S] [--rounds R] [--connections C]

BUILD_DIR holds bin/relayon and bin/relayon-hospital (default: build-rel, else build).
"""
import argparse
import os
import socket
import ssl
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def message(cid):
    obx = "".join("OBX|%d|NM|GLU^Glucose||5.%d|mmol/L|3.9-6.1|N|||F\r" % (i, i) for i in range(1, 6))
    text = ("MSH|^~\\&|LABWS|LAB|KALDRA||20240105140509||ORU^R01|%s|P|2.3\r"
            "PID|1||100201||SANTOS^ANA\rOBR|1|A100201|A100201|GLU^Glucose\r%s" % (cid, obx))
    return b"\x0b" + text.encode() + b"\x1c\r"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start(build, home, tls):
    results = os.path.join(home, "results-tls" if tls else "results-plain")
    os.makedirs(results, exist_ok=True)
    port = free_port()
    host = socket.socket()
    host.bind(("127.0.0.1", 0))
    host.listen()
    extra = ""
    if tls:
        extra = "TlsCertificate=%s/server.crt\nTlsKey=%s/server.key\n" % (home, home)
    with open(os.path.join(home, "config/relayon/KALDRA HL7 Relayon.ini"), "w") as f:
        f.write("[Options]\nUserName=operator\nUserPassword=relayon\n[Connection]\nConnectionMode=0\n"
                "HostIP=127.0.0.1\nRequestPort=%d\nResultPort=%d\n%s[MSH]\nMessageTypeACK=ACK\n"
                "[Directory]\nResults=%s\n" % (host.getsockname()[1], port, extra, results))
    env = dict(os.environ, XDG_CONFIG_HOME=home + "/config", XDG_DATA_HOME=home + "/data")
    env.pop("QT_QPA_PLATFORM", None)
    out = open(os.path.join(home, "relayon-%s.out" % ("tls" if tls else "plain")), "w")
    proc = subprocess.Popen([build + "/bin/relayon", "--service"], env=env, stdout=out, stderr=subprocess.STDOUT)
    deadline = time.time() + 60
    while time.time() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return proc, host, port
        except OSError:
            time.sleep(0.2)
    proc.kill()
    sys.exit("relayon did not listen on %d" % port)


def load(port, tls, connections, seconds):
    context = None
    if tls:
        context = ssl.create_default_context(cafile=HOME + "/ca.crt")
    counts = [0] * connections
    bad = [0]
    stop = time.time() + seconds

    def client(n):
        raw = socket.create_connection(("127.0.0.1", port))
        raw.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        s = context.wrap_socket(raw, server_hostname="127.0.0.1") if context else raw
        i = 0
        while time.time() < stop:
            cid = "C%dM%d" % (n, i)
            s.sendall(message(cid))
            ack = b""
            while not ack.endswith(b"\x1c\r"):
                chunk = s.recv(65536)
                if not chunk:
                    bad[0] += 1
                    return
                ack += chunk
            if ("MSA|AA|%s|" % cid).encode() not in ack:
                bad[0] += 1
            i += 1
        counts[n] = i
        s.close()

    threads = [threading.Thread(target=client, args=(n,)) for n in range(connections)]
    began = time.time()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return sum(counts) / (time.time() - began), bad[0]


def main():
    global HOME
    p = argparse.ArgumentParser()
    p.add_argument("build", nargs="?")
    p.add_argument("--seconds", type=float, default=10)
    p.add_argument("--rounds", type=int, default=3)
    p.add_argument("--connections", type=int, default=8)
    a = p.parse_args()
    build = a.build or next(d for d in (ROOT + "/build-rel", ROOT + "/build") if os.path.exists(d + "/bin/relayon"))
    with tempfile.TemporaryDirectory() as home:
        HOME = home
        os.makedirs(home + "/config/relayon")
        subprocess.run([build + "/bin/relayon-hospital", "create", home + "/hospital", "--demo"], check=True,
                       stdout=subprocess.DEVNULL)
        with open(home + "/config/relayon/KALDRA Current User.ini", "w") as f:
            f.write("[Connection]\nServer=%s/hospital\n" % home)
        ssl_args = dict(cwd=home, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out",
                        "ca.crt", "-days", "2", "-subj", "/CN=Bench Authority"], **ssl_args)
        subprocess.run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out",
                        "server.csr", "-subj", "/CN=127.0.0.1"], **ssl_args)
        with open(home + "/server.ext", "w") as f:
            f.write("subjectAltName=IP:127.0.0.1\n")
        subprocess.run(["openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
                        "-CAcreateserial", "-out", "server.crt", "-days", "2", "-extfile", "server.ext"], **ssl_args)
        rates = {False: [], True: []}
        for r in range(a.rounds):
            for tls in (False, True):
                proc, host, port = start(build, home, tls)
                rate, bad = load(port, tls, a.connections, a.seconds)
                proc.terminate()
                proc.wait(10)
                host.close()
                rates[tls].append(rate)
                print("round %d %-5s %d conn: %7.0f msg/s%s" % (r + 1, "TLS" if tls else "plain", a.connections,
                                                                 rate, ", %d not AA" % bad if bad else ""))
                sys.stdout.flush()
        plain, tls = statistics.median(rates[False]), statistics.median(rates[True])
        print("median plain %.0f msg/s, TLS %.0f msg/s: TLS costs %.1f%%" % (plain, tls, 100 * (1 - tls / plain)))


if __name__ == "__main__":
    main()
