// a widget that reaches a block kind
import { c } from "../blocks/alpha/c";

export const button = "button " + c;
