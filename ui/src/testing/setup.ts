// Every unit test draws blocks with the page's kinds registered, as the page does when it starts.
import "../kinds";
