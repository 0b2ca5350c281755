import { z } from "../three/z";

export const y = "y " + z;
