# window-control: the consents, the release of the selection, and what the
# host sees while the screen is locked (here: the X screen saver is active).
show "window-control: consents and release"
start_program "$programs"/window-control
ask '{"id":"1","operation":"permissions"}'
ask '{"id":"2","operation":"requestPermissions","screenCapture":true,"accessibility":true}'
ask '{"id":"3","operation":"release"}'
ask '{"id":"4","operation":"Release"}'
ask '[]'

show "window-control while the screen is locked (xset s activate)"
xset s activate
ask '{"id":"5","operation":"permissions"}'
ask '{"id":"6","operation":"list"}'
xset s reset

show "window-control after unlocking (xset s reset)"
ask '{"id":"7","operation":"permissions"}'
stop_program
