# SPDX-License-Identifier: Apache-2.0
"""The built-in CIM client: calls, enumerations, and how reading grows with the answer."""

import shutil

from measure.clock import in_turns, run, seconds
from measure.rows import NotMeasured, Row
from measure.servers import MIB, cim_instances, cim_server

LARGEST_ANSWER = 16 * MIB  # what the client takes


def cim(options):
    """The built-in CIM client."""
    if not (options.build / "bin" / "bench_cim_calls").exists():
        yield NotMeasured("cim", "the built-in CIM client", "built with another one")
        return
    yield calls(options)
    for count in (100, 1000) if options.quick else (1000, 10000):
        yield from enumeration(options, count)
    yield refusal(options)
    yield from reading(options)


def calls(options):
    count, rounds = (500, 5) if options.quick else (500, 11)
    said = run([options.build / "bin" / "bench_cim_calls", count, rounds])
    ours, bare = zip(*(map(float, line.split()) for line in said.splitlines()))
    return Row("cim", f"{count} method calls on one connection", list(ours),
               {"libcurl": list(bare)}, kind="speed", at_least=0.90)


def enumerate_with_ours(options, port):
    spent, said = seconds([options.build / "bin" / "bench_cim_enumerate", port])
    return spent, said.strip().split(" ", 2)


def enumeration(options, count):
    rounds = 3 if options.quick else 7
    answer = cim_instances(count)
    peaks = []
    with cim_server(answer) as port:

        def ours():
            spent, said = enumerate_with_ours(options, port)
            if said[0] != str(count):
                raise SystemExit(f"bench/run: {count} instances were sent, the client says {said}")
            peaks.append(int(said[1]) / 1024)
            return spent

        def wbemcli():
            return seconds(["wbemcli", "ei", f"http://user:password@127.0.0.1:{port}"
                            "/root/cimv2:ZOR_FFDCData"])[0]

        works = [ours] + ([wbemcli] if shutil.which("wbemcli") else [])
        times = in_turns(rounds, *works)
    size = f"{len(answer) / MIB:.1f} MiB"
    yield Row("cim", f"enumeration of {count} instances, {size}", times[0],
              dict(zip(["wbemcli ei"], times[1:])), kind="time" if times[1:] else "value",
              series=("instances", count))
    yield Row("cim", f"peak of {count} instances, {size}", peaks, kind="value", unit="MiB",
              at_most=256)


def refusal(options):
    """More than the client takes: an error with words, and no memory for it."""
    answer = cim_instances(LARGEST_ANSWER // 1000 + 1000)
    if len(answer) <= LARGEST_ANSWER:
        raise SystemExit("bench/run: the answer that is to be refused is not large enough")
    with cim_server(answer) as port:
        _, said = enumerate_with_ours(options, port)
    if said[0] != "refused":
        raise SystemExit(f"bench/run: {len(answer)} bytes were not refused: {said}")
    return Row("cim", f"peak of an answer of {len(answer) / MIB:.1f} MiB, refused",
               [int(said[1]) / 1024], kind="value", unit="MiB", at_most=256)


def reading(options):
    rounds = 5 if options.quick else 21
    said = run([options.build / "bin" / "bench_cim_parse", 10000, rounds])
    for line in said.splitlines():
        each, first, twice, memory, more_memory = map(float, line.split())
        what = "one instance" if each == 10000 else f"instances of {each:.0f}"
        yield Row("cim", f"reading 20,000 properties after 10,000, {what}", [twice / first],
                  kind="value", unit="times the time", at_most=2.2)
        yield Row("cim", f"memory of reading 20,000 properties, {what}",
                  [max(memory, more_memory)], kind="value", unit="times the answer", at_most=12)
