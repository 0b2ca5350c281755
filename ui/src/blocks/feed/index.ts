import { FeedBlock } from "./FeedBlock";
import { TreeBlock } from "./TreeBlock";

export const FEED_BLOCKS = { feed: FeedBlock, tree: TreeBlock };
