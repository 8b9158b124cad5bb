#!/usr/bin/python3
"""Runs a command under the system-call confinement of a systemd unit, as the service manager
would, where no service manager runs: the allowed set of SystemCallFilter= (the unit's lines,
with the groups systemd-analyze knows) failing other calls with SystemCallErrorNumber=,
MemoryDenyWriteExecute=, RestrictAddressFamilies=, RestrictRealtime=, LockPersonality= and
RestrictNamespaces=, each as a seccomp filter of its own, the way the service manager layers
them. Settings the unit does not have are not applied.

    confine.py UNIT COMMAND [ARG...]

The file system side of the unit (ProtectSystem=, PrivateTmp=, ...) is the caller's to set up
(bwrap); the account and the umask too (setpriv)."""

import errno
import os
import subprocess
import sys

import seccomp


def unit_settings(path):
    """The [Service] settings of the unit, each name with the list of its values in order."""
    settings = {}
    section = None
    with open(path, encoding="utf-8") as unit:
        for line in unit:
            line = line.strip()
            if not line or line[0] in "#;":
                continue
            if line.startswith("["):
                section = line
                continue
            if section == "[Service]" and "=" in line:
                key, value = line.split("=", 1)
                settings.setdefault(key.strip(), []).append(value.strip())
    return settings


def syscall_groups():
    """The groups of system calls of this systemd, by name, as systemd-analyze lists them."""
    out = subprocess.run(["systemd-analyze", "syscall-filter"], check=True, capture_output=True,
                         text=True).stdout
    groups, current = {}, None
    for line in out.splitlines():
        if line.startswith("@"):
            current = groups.setdefault(line.strip(), [])
        elif current is not None and line.strip() and not line.strip().startswith("#"):
            current.append(line.strip())
        elif not line.strip():
            current = None
    return groups


def expand(names, groups, seen=None):
    seen = set() if seen is None else seen
    calls = set()
    for name in names:
        if name.startswith("@"):
            if name in seen:
                continue
            seen.add(name)
            calls |= expand(groups.get(name, []), groups, seen)
        else:
            calls.add(name)
    return calls


def allowed_calls(lines, groups):
    """SystemCallFilter= lines in order: an allow list first, then "~" lines taking calls out."""
    allowed = None
    for line in lines:
        deny = line.startswith("~")
        calls = expand(line.lstrip("~").split(), groups)
        if deny:
            allowed = (allowed if allowed is not None else set()) - calls
        else:
            allowed = calls if allowed is None else allowed | calls
    return allowed


def add(flt, action, call, *args):
    try:
        flt.add_rule(action, call, *args)
    except (RuntimeError, ValueError):
        pass  # a call this architecture does not have


def main():
    unit, command = sys.argv[1], sys.argv[2:]
    s = unit_settings(unit)
    yes = lambda key: s.get(key, ["no"])[-1] in ("yes", "true", "1", "on")
    error = getattr(errno, s.get("SystemCallErrorNumber", ["EPERM"])[-1])
    filters = []

    if yes("MemoryDenyWriteExecute"):
        prot_write, prot_exec, shm_exec = 0x2, 0x4, 0o100000
        f = seccomp.SyscallFilter(defaction=seccomp.ALLOW)
        both = prot_write | prot_exec
        add(f, seccomp.ERRNO(errno.EPERM), "mmap", seccomp.Arg(2, seccomp.MASKED_EQ, both, both))
        add(f, seccomp.ERRNO(errno.EPERM), "mprotect", seccomp.Arg(2, seccomp.MASKED_EQ, prot_exec, prot_exec))
        add(f, seccomp.ERRNO(errno.EPERM), "pkey_mprotect", seccomp.Arg(2, seccomp.MASKED_EQ, prot_exec, prot_exec))
        add(f, seccomp.ERRNO(errno.EPERM), "shmat", seccomp.Arg(2, seccomp.MASKED_EQ, shm_exec, shm_exec))
        filters.append(f)

    if "RestrictAddressFamilies" in s:
        import socket
        families = {int(getattr(socket, name)) for name in s["RestrictAddressFamilies"][-1].split()}
        f = seccomp.SyscallFilter(defaction=seccomp.ALLOW)
        for family in range(0, 64):
            if family not in families:
                add(f, seccomp.ERRNO(errno.EAFNOSUPPORT), "socket", seccomp.Arg(0, seccomp.EQ, family))
        filters.append(f)

    if yes("RestrictRealtime"):
        f = seccomp.SyscallFilter(defaction=seccomp.ALLOW)
        reset_on_fork = 0x40000000
        for policy in (1, 2, 6):  # SCHED_FIFO, SCHED_RR, SCHED_DEADLINE
            for flags in (0, reset_on_fork):
                add(f, seccomp.ERRNO(errno.EPERM), "sched_setscheduler",
                    seccomp.Arg(1, seccomp.EQ, policy | flags))
        filters.append(f)

    if yes("LockPersonality"):
        f = seccomp.SyscallFilter(defaction=seccomp.ALLOW)
        # Only the current personality (Linux, 0) and the query (0xffffffff) are let through.
        add(f, seccomp.ERRNO(errno.EPERM), "personality", seccomp.Arg(0, seccomp.NE, 0),
            seccomp.Arg(0, seccomp.NE, 0xFFFFFFFF))
        filters.append(f)

    if yes("RestrictNamespaces"):
        f = seccomp.SyscallFilter(defaction=seccomp.ALLOW)
        add(f, seccomp.ERRNO(errno.EPERM), "setns")
        # clone3 hides its flags in memory a filter cannot read: it fails as unknown, and the C
        # library falls back to clone, whose flags are checked.
        add(f, seccomp.ERRNO(errno.ENOSYS), "clone3")
        for bit in (0x00000080, 0x00020000, 0x02000000, 0x04000000, 0x08000000, 0x10000000,
                    0x20000000, 0x40000000):  # the CLONE_NEW* flags
            add(f, seccomp.ERRNO(errno.EPERM), "unshare", seccomp.Arg(0, seccomp.MASKED_EQ, bit, bit))
            add(f, seccomp.ERRNO(errno.EPERM), "clone", seccomp.Arg(0, seccomp.MASKED_EQ, bit, bit))
        filters.append(f)

    # The allowed set last, as the service manager loads it: loading a filter is not among the
    # calls a service may make.
    if "SystemCallFilter" in s:
        allowed = allowed_calls(s["SystemCallFilter"], syscall_groups())
        f = seccomp.SyscallFilter(defaction=seccomp.ERRNO(error))
        for call in sorted(allowed):
            add(f, seccomp.ALLOW, call)
        filters.append(f)

    for f in filters:
        f.load()
    os.execvp(command[0], command)


if __name__ == "__main__":
    main()
