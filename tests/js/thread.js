// A worker thread that converts what it is sent, for package.test.js.
import { parentPort } from "node:worker_threads";

import { toUnicode } from "tessarix";

parentPort.on("message", (beta) => parentPort.postMessage(toUnicode(beta)));
