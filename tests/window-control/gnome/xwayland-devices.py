#!/usr/bin/python3
"""Exits 0 when the X display in DISPLAY has an enabled pointer and an enabled
keyboard of its own (slave devices other than the server's XTEST pair), 1 when
it has not yet, 2 when the display or its XInput 2 cannot be reached."""
import ctypes
import sys

XI_ALL_DEVICES = 0
XI_SLAVE_POINTER = 3
XI_SLAVE_KEYBOARD = 4


class DeviceInfo(ctypes.Structure):
    _fields_ = [("deviceid", ctypes.c_int), ("name", ctypes.c_char_p), ("use", ctypes.c_int),
                ("attachment", ctypes.c_int), ("enabled", ctypes.c_int), ("num_classes", ctypes.c_int),
                ("classes", ctypes.c_void_p)]


def main():
    try:
        x11 = ctypes.CDLL("libX11.so.6")
        xi = ctypes.CDLL("libXi.so.6")
    except OSError:
        return 2
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xi.XIQueryVersion.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
    xi.XIQueryDevice.restype = ctypes.POINTER(DeviceInfo)
    xi.XIQueryDevice.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
    xi.XIFreeDeviceInfo.argtypes = [ctypes.POINTER(DeviceInfo)]
    display = x11.XOpenDisplay(None)
    if not display:
        return 2
    major, minor = ctypes.c_int(2), ctypes.c_int(0)
    if xi.XIQueryVersion(display, ctypes.byref(major), ctypes.byref(minor)) != 0:
        x11.XCloseDisplay(display)
        return 2
    count = ctypes.c_int(0)
    devices = xi.XIQueryDevice(display, XI_ALL_DEVICES, ctypes.byref(count))
    uses = set()
    for i in range(count.value):
        device = devices[i]
        if device.enabled and b"XTEST" not in (device.name or b""):
            uses.add(device.use)
    if devices:
        xi.XIFreeDeviceInfo(devices)
    x11.XCloseDisplay(display)
    return 0 if {XI_SLAVE_POINTER, XI_SLAVE_KEYBOARD} <= uses else 1


if __name__ == "__main__":
    sys.exit(main())
