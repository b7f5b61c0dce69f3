"""A throwaway sshd on loopback, for the measurements and the tests that run the program over
ssh: Debian's openssh-server started by whoever runs this (root or not), with a host key, an
authorised key and both configurations of its own in a temporary folder, on a free port. It
logs in only the user who started it, with that key. Nothing of the machine's or the user's
ssh set-up is read or changed: the client gets its own configuration file (-F, so neither
~/.ssh/config nor /etc/ssh/ssh_config is read), known hosts and identity. Run by another user
than root, sshd can give the remote side a terminal only where new terminals are in the group
tty (/dev/pts mounted with gid=5, as Debian mounts it; some containers do not): said if not.

The folder holds ssh_config (host quillmor-sshd) and sshd_port, which bench/slow_link reads
(--ssh FOLDER)."""
import getpass
import os
import shutil
import socket
import subprocess
import tempfile
import time

SSHD = "/usr/sbin/sshd"
HOST = "quillmor-sshd"
# Root's sshd separates privileges into a chroot of this empty folder, which starting the
# system's service would create (and leave): made the same way when it is missing, and left.
PRIVILEGE_SEPARATION_FOLDER = "/run/sshd"


class SshdError(Exception):
    pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class ThrowawaySshd:
    def __init__(self):
        if not os.path.exists(SSHD) or shutil.which("ssh") is None:
            raise SshdError("openssh-server and openssh-client are needed "
                            "(scripts/install-deps.sh --test installs them)")
        self.folder = tempfile.mkdtemp(prefix="quillmor-sshd-")
        os.chmod(self.folder, 0o755)  # the remote side writes its process number here
        self.process = None
        try:
            self._start()
        except BaseException:
            self.close()
            raise

    def path(self, name):
        return os.path.join(self.folder, name)

    def _start(self):
        for key in ("host_key", "client_key"):
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", key,
                            "-f", self.path(key)], check=True)
        shutil.copy(self.path("client_key.pub"), self.path("authorized_keys"))
        with open(self.path("host_key.pub")) as f:
            kind, key = f.read().split()[:2]
        with open(self.path("known_hosts"), "w") as f:
            f.write(f"{HOST} {kind} {key}\n")
        user = getpass.getuser()
        self.port = free_port()
        with open(self.path("sshd_config"), "w") as f:
            f.write(f"""Port {self.port}
ListenAddress 127.0.0.1
HostKey {self.path("host_key")}
PidFile none
AuthorizedKeysFile {self.path("authorized_keys")}
AllowUsers {user}
UsePAM no
StrictModes no
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
AllowTcpForwarding no
AllowAgentForwarding no
X11Forwarding no
PermitTunnel no
PrintMotd no
PrintLastLog no
UseDNS no
MaxStartups 64:30:100
LogLevel ERROR
""")
        with open(self.path("ssh_config"), "w") as f:
            f.write(f"""Host {HOST}
  HostName 127.0.0.1
  Port {self.port}
  User {user}
  IdentityFile {self.path("client_key")}
  IdentitiesOnly yes
  IdentityAgent none
  UserKnownHostsFile {self.path("known_hosts")}
  GlobalKnownHostsFile /dev/null
  HostKeyAlias {HOST}
  StrictHostKeyChecking yes
  UpdateHostKeys no
  BatchMode yes
  EscapeChar none
  ControlMaster no
  ControlPath none
  ForwardAgent no
  ForwardX11 no
  Compression no
  LogLevel ERROR
""")
        with open(self.path("sshd_port"), "w") as f:
            f.write(f"{self.port}\n")
        if os.geteuid() == 0 and not os.path.isdir(PRIVILEGE_SEPARATION_FOLDER):
            os.makedirs(PRIVILEGE_SEPARATION_FOLDER, 0o755, exist_ok=True)
        self.log = open(self.path("sshd.log"), "w+")
        self.process = subprocess.Popen([SSHD, "-f", self.path("sshd_config"), "-D", "-e"],
                                        stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=self.log)
        deadline = time.monotonic() + 10
        while True:
            if self.process.poll() is not None:
                raise SshdError(f"sshd ended: {self.log_text()}")
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise SshdError(f"sshd does not listen: {self.log_text()}")
                time.sleep(0.05)
        login = subprocess.run(self.ssh("true"), stdin=subprocess.DEVNULL, capture_output=True,
                               text=True, timeout=30)
        if login.returncode != 0:
            raise SshdError(f"ssh to the throwaway sshd failed: {login.stderr.strip()} "
                            f"{self.log_text()}")
        terminal = subprocess.run(["ssh", "-F", self.path("ssh_config"), "-tt", HOST, "true"],
                                  stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                  timeout=30)
        if terminal.returncode != 0:
            log = self.log_text()
            why = ""
            if os.geteuid() != 0 and "chown(" in log:
                # An sshd not run by root gives the remote side a terminal only when the new
                # terminal is in the group tty already, as devpts mounted with gid=5 makes it.
                why = (" (an sshd run by a user other than root needs /dev/pts mounted with "
                       "gid=5, so that new terminals are in the group tty, as Debian mounts "
                       "it; here they are not: run as root)")
            raise SshdError(f"the throwaway sshd gives ssh -t no terminal{why}: {log}")

    def ssh(self, *command):
        return ["ssh", "-F", self.path("ssh_config"), HOST, *command]

    def log_text(self):
        self.log.flush()
        with open(self.path("sshd.log")) as f:
            return f.read().strip()

    def close(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
