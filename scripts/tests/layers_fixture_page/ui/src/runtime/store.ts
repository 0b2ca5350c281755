// reaches the shell, a layer above
import { title } from "../shell/root";
// import { other } from "../shell/other";  (a comment: not read)

export const name = "store " + title;
