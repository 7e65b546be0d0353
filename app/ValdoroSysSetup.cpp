// Program entry of the setup: the application object and the main window.
int main() { return 0; }
