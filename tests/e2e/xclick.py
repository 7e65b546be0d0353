# Test helper: a person's click, from outside the program: X button events sent to the point
# (window coordinates) of the top-level window with the given title.
#   python3 xclick.py TITLE X Y
import ctypes, ctypes.util, sys, time
x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)), ctypes.POINTER(ctypes.c_uint)]
x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x11.XFlush.argtypes = [ctypes.c_void_p]

class XButtonEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("root", ctypes.c_ulong),
                ("subwindow", ctypes.c_ulong), ("time", ctypes.c_ulong), ("x", ctypes.c_int), ("y", ctypes.c_int),
                ("x_root", ctypes.c_int), ("y_root", ctypes.c_int), ("state", ctypes.c_uint),
                ("button", ctypes.c_uint), ("same_screen", ctypes.c_int)]
class XEvent(ctypes.Union):
    _fields_ = [("xbutton", XButtonEvent), ("pad", ctypes.c_long * 24)]

title, x, y = sys.argv[1].encode(), int(sys.argv[2]), int(sys.argv[3])
d = x11.XOpenDisplay(None)
root = x11.XDefaultRootWindow(d)
def find():
    r, p, n = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_uint()
    kids = ctypes.POINTER(ctypes.c_ulong)()
    x11.XQueryTree(d, root, ctypes.byref(r), ctypes.byref(p), ctypes.byref(kids), ctypes.byref(n))
    for i in range(n.value):
        name = ctypes.c_char_p()
        if x11.XFetchName(d, kids[i], ctypes.byref(name)) and name.value == title:
            return kids[i]
    return None
for _ in range(100):
    w = find()
    if w: break
    time.sleep(0.1)
if not w: sys.exit("no window " + sys.argv[1])
time.sleep(0.5)
for kind, mask, state in ((4, 1 << 2, 0), (5, 1 << 3, 1 << 8)):  # ButtonPress, ButtonRelease
    e = XEvent()
    b = e.xbutton
    b.type, b.display, b.window, b.root, b.x, b.y, b.x_root, b.y_root = kind, d, w, root, x, y, x, y
    b.state, b.button, b.same_screen, b.time = state, 1, 1, 0
    x11.XSendEvent(d, w, 1, mask, ctypes.byref(e))
    x11.XFlush(d)
    time.sleep(0.1)
