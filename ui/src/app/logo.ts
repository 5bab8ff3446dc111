import logo from "../assets/logo.png";

/** URL of the product mark (128 x 128 PNG). */
export const logoUrl: string = logo;
