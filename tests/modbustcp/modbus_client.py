#!/usr/bin/python3
"""A Modbus TCP client of another make than ours, for the tests: pymodbus.

modbus_client.py PORT OPERATION...
  r3:UNIT:ADDRESS:COUNT    read holding registers (function 3)
  r4:UNIT:ADDRESS:COUNT    read input registers (function 4)
  w6:UNIT:ADDRESS:VALUE    write one register (function 6)
  w16:UNIT:ADDRESS:V,V...  write registers (function 16)
Numbers may be written 0x0A10. One line per operation, in order: "ok V V ...", "written",
"exception N" or "error TEXT".
"""
import sys

from pymodbus.client import ModbusTcpClient
from pymodbus.pdu import ExceptionResponse


def run(client, operation):
    kind, unit, address, rest = operation.split(":")
    unit, address = int(unit, 0), int(address, 0)
    if kind == "r3":
        response = client.read_holding_registers(address, int(rest, 0), slave=unit)
    elif kind == "r4":
        response = client.read_input_registers(address, int(rest, 0), slave=unit)
    elif kind == "w6":
        response = client.write_register(address, int(rest, 0), slave=unit)
    elif kind == "w16":
        values = [int(v, 0) for v in rest.split(",")]
        response = client.write_registers(address, values, slave=unit)
    else:
        return "error unknown operation " + kind
    if isinstance(response, ExceptionResponse):
        return "exception %d" % response.exception_code
    if response.isError():
        return "error " + str(response)
    if kind.startswith("r"):
        return "ok " + " ".join(str(v) for v in response.registers)
    return "written"


def main():
    client = ModbusTcpClient("127.0.0.1", port=int(sys.argv[1]), timeout=5)
    if not client.connect():
        print("error cannot connect")
        return 1
    try:
        for operation in sys.argv[2:]:
            print(run(client, operation), flush=True)
    finally:
        client.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
