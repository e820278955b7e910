"""The virtual printer's control socket and its paper-out fault, as the
printer application's tests use them."""

import socket

from conftest import wait_for


def send(vp, data: bytes, replies: int = 0) -> bytes:
    with socket.create_connection((vp.address, 9100), timeout=10) as s:
        s.sendall(data)
        got = b""
        while len(got) < replies:
            chunk = s.recv(16)
            if not chunk:
                break
            got += chunk
        return got


STATUS = b"\x10\x04\x01\x10\x04\x02\x10\x04\x04"


def test_requests_change_the_state_and_answer_it(start_printer):
    vp = start_printer()
    cases = [
        ("status", "ok state=online paper=ok drawer=closed held=0 jobs=0", b"\x16\x12\x12"),
        ("paper near-end", "ok state=online paper=near-end drawer=closed", b"\x16\x12\x1e"),
        ("state paper-out", "ok state=paper-out paper=out drawer=closed", b"\x1e\x32\x7e"),
        ("paper ok", "ok state=online paper=ok drawer=closed", b"\x16\x12\x12"),
        ("drawer open", "ok state=online paper=ok drawer=open", b"\x12\x12\x12"),
        ("state cover-open", "ok state=cover-open paper=ok drawer=open", b"\x1a\x16\x12"),
        ("state offline", "ok state=offline", b"\x1a\x12\x12"),
    ]
    for request, answer, replies in cases:
        assert vp.control(request).startswith(answer), request
        assert send(vp, STATUS, 3) == replies, request
    for bad in ["state sleeping", "paper wet", "drawer ajar", "fault paper-out-after -3",
                "fault paper-out-after", "jump", "state online now"]:
        assert vp.control(bad).startswith("error: "), bad


def test_a_stopped_printer_keeps_the_job_until_it_is_online(start_printer):
    vp = start_printer()
    vp.control("state paper-out")
    # The status query is answered at once, while the text waits.
    assert send(vp, b"kept\n" + STATUS + b"\x1dVA\x00", 3) == b"\x1e\x32\x72"
    assert "held=" in vp.control("status") and vp.jobs == []
    assert "held=0" not in vp.control("status")
    vp.control("state online")
    assert vp.wait_jobs(1, timeout=30)[0].texts() == ["kept"]


def test_paper_runs_out_part_way_and_the_rest_prints_after(start_printer):
    vp = start_printer("--fault", "paper-out-after", "10")
    lines = b"".join(b"line %02d\n" % i for i in range(30))
    send(vp, lines + b"\x1dVA\x00")
    wait_for("paper out", lambda: "state=paper-out" in vp.control("status"), timeout=30)
    assert vp.jobs == []
    vp.control("state online")
    job = vp.wait_jobs(1, timeout=30)[0]
    assert job.texts() == ["line %02d" % i for i in range(30)]
    # Once: the next job prints straight through.
    send(vp, b"next\n\x1dVA\x00")
    assert vp.wait_jobs(2, timeout=30)[1].texts() == ["next"]
