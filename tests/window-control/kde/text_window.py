#!/usr/bin/python3
# A native Wayland window (Qt) whose text and scroll position can be read
# back: it writes one JSON line each time either changes.
import json
import sys

from PyQt5.QtWidgets import QApplication, QPlainTextEdit

application = QApplication(sys.argv)
editor = QPlainTextEdit()
editor.setWindowTitle(sys.argv[1])
editor.resize(400, 300)


def report(**values):
    sys.stdout.write(json.dumps(values) + "\n")
    sys.stdout.flush()


editor.textChanged.connect(lambda: report(text=editor.toPlainText()))
editor.verticalScrollBar().valueChanged.connect(lambda value: report(scroll=value))
editor.show()
report(ready=True)
application.exec_()
