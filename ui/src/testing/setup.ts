// Every unit test draws blocks with the page's kinds registered, as the page does when it starts.
import "../kinds";
import { afterEach } from "vitest";
import { unmountAll } from "./mount";

// what a test drew and left up is taken down before the next one
afterEach(unmountAll);
